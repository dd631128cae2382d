/*
 * Makes the audio files that tests decode and counts the frames ffmpeg finds in a file. Sine
 * samples are computed once as 16-bit steps, and the WAV writer turns those same samples back into
 * integers, so file and reference agree bit for bit. The WAV headers are written by hand, ahead of
 * the data, with sizes worked out from the frame count. Other formats come from running the ffmpeg
 * program as a child process, which has to be found on the path.
 */
#include "AudioFixtures.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <memory>
#include <numbers>

namespace AudioFixtures {

std::vector<float> SineSamples(const TSine& sine) {
    std::vector<float> samples(static_cast<std::size_t>(sine.Frames) * sine.Channels);
    for (std::int64_t i = 0; i < sine.Frames; ++i) {
        const double t = double(i) / sine.Rate;
        const double v = (sine.Amplitude + sine.Growth * t) *
                         std::sin(2.0 * std::numbers::pi * sine.Frequency * t + sine.Phase);
        // Amplitude plus growth must stay within 1.0 to the last frame, or the value leaves the
        // 16-bit range. With the default 0.8 the peak is 0.8 * 32767, rounded to 26214.
        const auto q = static_cast<std::int16_t>(std::lround(v * 32767.0));
        for (int c = 0; c < sine.Channels; ++c)
            samples[static_cast<std::size_t>(i) * sine.Channels + c] = q / 32768.0f;
    }
    return samples;
}

bool WriteSineWav(const QString& fileName, const TSine& sine) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    // The sizes go out before any sample, so they must be known here: the default sine gives 44100
    // * 2 * 2 = 176400 data bytes and a RIFF size of 176436.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(sine.Frames * sine.Channels * 2);
    out.writeRawData("RIFF", 4);
    out << std::uint32_t(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << std::uint32_t(16) << std::uint16_t(1) << std::uint16_t(sine.Channels)
        << std::uint32_t(sine.Rate) << std::uint32_t(sine.Rate * sine.Channels * 2)
        << std::uint16_t(sine.Channels * 2) << std::uint16_t(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    // Dividing a 16-bit integer by 32768 is exact in a float, so multiplying by the same number
    // gives the integer back unchanged.
    for (float s : SineSamples(sine))
        out << static_cast<std::int16_t>(std::lround(s * 32768.0f));
    return out.status() == QDataStream::Ok;
}

bool WriteSilentMp1(const QString& fileName, int frameCount) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // 0xFFFF: MPEG-1 layer I without CRC; 0x10: 32 kbit/s, 44.1 kHz; 0xC0: mono.
    // All-zero bit allocation: every subband is silent. (12 * 32000 / 44100) * 4 = 32 bytes.
    QByteArray frame(32, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFF);
    frame[2] = char(0x10);
    frame[3] = char(0xC0);
    for (int i = 0; i < frameCount; ++i)
        if (file.write(frame) != frame.size())
            return false;
    return true;
}

bool WriteSurroundWav(const QString& fileName, int rate,
                      const std::vector<std::array<double, 6>>& parts, int partFrames) {
    constexpr int Channels = 6;
    const auto dataBytes = static_cast<std::uint32_t>(parts.size() * partFrames * Channels * 2);
    QByteArray wav;
    // Appends the low size bytes of v, lowest first: le(6, 2) adds 06 00.
    const auto le = [&](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i, v >>= 8)
            wav += static_cast<char>(v & 0xFF);
    };
    wav += "RIFF";
    le(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(Channels, 2);
    le(static_cast<std::uint32_t>(rate), 4);
    le(static_cast<std::uint32_t>(rate) * Channels * 2, 4);
    le(Channels * 2, 2);
    le(16, 2);
    wav += "data";
    le(dataBytes, 4);
    // Counts on across the parts, so the sine keeps its phase where one part meets the next and
    // only the levels jump.
    std::int64_t frame = 0;
    for (const auto& level : parts)
        for (int i = 0; i < partFrames; ++i, ++frame) {
            const double s = std::sin(2.0 * M_PI * 440.0 * double(frame) / rate + 0.3);
            for (int c = 0; c < Channels; ++c)
                le(static_cast<std::uint16_t>(std::lround(level[c] * s * 32767.0)), 2);
        }
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

bool RunFfmpeg(const QStringList& arguments) {
    QProcess process;
    // With -y an existing target is overwritten without a question, and -nostdin keeps ffmpeg from
    // waiting for input.
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                              QStringLiteral("error"), QStringLiteral("-y")} +
                      arguments);
    // False also when ffmpeg cannot start or is still running after 60 seconds.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool Encode(const QString& source, const QString& target, const QStringList& codecArguments) {
    // ffmpeg applies options to the file named after them, so the codec arguments must stand
    // between source and target.
    return RunFfmpeg(QStringList{QStringLiteral("-i"), source} + codecArguments +
                     QStringList{target});
}

std::int64_t FfmpegDecodedFrames(const QString& fileName) {
    QProcess process;
    // Mixed down to one channel of 32-bit floats, each frame is 4 bytes whatever the source's
    // channel count.
    process.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                   QStringLiteral("-i"), fileName, QStringLiteral("-ac"), QStringLiteral("1"),
                   QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    if (!process.waitForStarted(10000))
        return -1;
    std::int64_t bytes = 0;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        bytes += process.readAllStandardOutput().size();
    }
    // Collects output that arrived as the process ended, after the loop's last read.
    bytes += process.readAllStandardOutput().size();
    if (process.exitCode() != 0)
        return -1;
    return bytes / 4;
}

QString TempFolder() {
    // Made on the first call and shared by later ones; its destructor removes the folder at exit.
    static std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
    return folder->path();
}

bool HaveFfmpeg() {
    static const bool have = RunFfmpeg({QStringLiteral("-version")});
    return have;
}

} // namespace AudioFixtures
