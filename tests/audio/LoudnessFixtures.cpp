/*
 * Synthesises test signals, writes them as float WAV files and has ffmpeg measure their loudness
 * and true peak. To hit a target level, a signal is written once at its raw scale, measured,
 * multiplied by the missing gain and written again to the same path. Every measurement runs ffmpeg
 * as a child process and reads the result back from a temporary metadata file. Failures surface as
 * a result whose Ok is false or as an empty path, so callers check those before using any value.
 */
#include "LoudnessFixtures.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace LoudnessFixtures {

namespace {

constexpr double Pi = std::numbers::pi;

// Pink noise by Paul Kellet's filter of white noise, about unit level.
class TPinkNoise {
public:
    explicit TPinkNoise(unsigned seed)
        : mRandom(seed) {}
    // b0 to b5 are leaky sums that carry over between calls, so each channel needs its own
    // instance, called once per frame.
    float Next() {
        const double white = mWhite(mRandom);
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        // Stored after the sum on purpose: the sum uses the value from the call before, a delay of
        // one sample.
        b6 = white * 0.115926;
        return static_cast<float>(pink * 0.11);
    }

private:
    std::mt19937 mRandom;
    std::uniform_real_distribution<double> mWhite{-1.0, 1.0};
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

// Syllables of about a fifth of a second in words of one second, with pauses between.
double SpeechEnvelope(double t) {
    const double syllable = 0.5 - 0.5 * std::cos(2.0 * Pi * 4.7 * t);
    // The cycle lasts 1.35 s: t = 1.2 falls in the pause and gives 0.02, while t = 1.4 is 0.05 s
    // into the next word. The pause is quiet, not silent.
    return std::fmod(t, 1.35) < 1.0 ? syllable : 0.02;
}

// 0 at both ends of a signal of the given length, rising to 1 within 50 ms.
double Fade(double t, double seconds) {
    // Distance to the nearer end in units of 50 ms: t = 0.025 gives 0.5 and a factor of 0.5.
    const double edge = std::min(t, seconds - t) / 0.05;
    return edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(Pi * std::max(0.0, edge));
}

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

// The last value of key in ffmpeg's metadata print, or the largest with largest.
bool LastValue(const QStringList& lines, const QString& key, bool largest, double& value) {
    bool found = false;
    for (const QString& line : lines) {
        // The equals sign is part of the match, so a longer key that begins with the same text is
        // not taken.
        if (!line.startsWith(key + u'='))
            continue;
        bool ok = false;
        const double v = line.mid(key.size() + 1).toDouble(&ok);
        if (!ok)
            continue;
        // The first value found is taken whatever it is, so the caller's initial value never
        // competes for the largest.
        value = found && largest ? std::max(value, v) : v;
        found = true;
    }
    return found;
}

} // namespace

std::vector<float> Generate(const TFixture& f) {
    const auto frames = static_cast<std::size_t>(f.Seconds * f.Rate);
    std::vector<float> out(frames * f.Channels, 0.0f);
    // Fixed seeds, restarted on each call, make the noise repeatable; two different ones keep the
    // sides uncorrelated.
    TPinkNoise left(11);
    TPinkNoise right(23);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / f.Rate;
        float l = 0.0f;
        float r = 0.0f;
        switch (f.Signal) {
        case sgSpeech:
            l = static_cast<float>(left.Next() * SpeechEnvelope(t));
            r = static_cast<float>(right.Next() * SpeechEnvelope(t));
            break;
        case sgTone:
            l = r = static_cast<float>(std::sin(2.0 * Pi * 1000.0 * t));
            break;
        case sgSilence:
            break;
        case sgPeaks:
            // An eighth of the rate, sampled at +-0.9 * cos(22.5 degrees): the crests of 0.9
            // lie midway between two samples. Faded in and out over 50 ms, so no edge rings.
            l = r = static_cast<float>(0.9 * Fade(t, f.Seconds) *
                                       std::sin(2.0 * Pi * (f.Rate / 8.0) * t + 3.0 * Pi / 8.0));
            break;
        case sgQuietClips: {
            // Quiet noise and, every second, one cycle of a 1 kHz sine near full scale.
            const double noise = 0.1 * SpeechEnvelope(t);
            l = static_cast<float>(left.Next() * noise);
            r = static_cast<float>(right.Next() * noise);
            // The burst replaces the noise instead of adding to it, so its peak stays at 0.94. At
            // 48000 Hz it spans 48 frames, and it starts at a zero crossing because t is a whole
            // second there.
            if (std::fmod(t, 1.0) < 0.001)
                l = r = static_cast<float>(0.94 * std::sin(2.0 * Pi * 1000.0 * t));
            break;
        }
        }
        out[i * f.Channels] = l;
        if (f.Channels > 1)
            out[i * f.Channels + 1] = r;
    }
    return out;
}

bool WriteFloatWav(const QString& fileName, const std::vector<float>& samples, int rate,
                   int channels) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    // QDataStream defaults to big-endian and writes floats as 8-byte doubles; WAV needs
    // little-endian and this header promises 4 bytes a sample.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 3 s of stereo at 48000 Hz is 1152000 data
    // bytes, giving 1152036.
    out << std::uint32_t(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // Format tag 3 is IEEE float.
    out << std::uint32_t(16) << std::uint16_t(3) << std::uint16_t(channels) << std::uint32_t(rate)
        << std::uint32_t(rate * channels * 4) << std::uint16_t(channels * 4) << std::uint16_t(32);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (float s : samples)
        out << s;
    return out.status() == QDataStream::Ok;
}

TReference FfmpegLoudness(const QStringList& input, bool dualMono) {
    TReference result;
    QTemporaryFile meta;
    if (!meta.open())
        return result;
    // Opening was needed to create the file and its name; closed, it stays on disk for ffmpeg to
    // fill until meta is destroyed.
    meta.close();
    // The metadata print carries three decimals; the summary only one.
    const QString filter = Text("ebur128=peak=true:metadata=1") +
                           (dualMono ? Text(":dualmono=true") : QString()) +
                           Text(",ametadata=mode=print:file=") + meta.fileName();
    QProcess process;
    process.start(Text("ffmpeg"),
                  QStringList{Text("-nostdin"), Text("-v"), Text("error")} + input +
                      QStringList{Text("-af"), filter, Text("-f"), Text("null"), Text("-")});
    // A program that cannot be started also fails here, as does one still running after 60 s.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return result;
    QFile file(meta.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    double peak = 0.0;
    // The integrated loudness covers all input so far, so its last value is the whole file's. It
    // may already be stored when the peak is missing, hence Ok is set only at the end.
    if (!LastValue(lines, Text("lavfi.r128.I"), false, result.IntegratedLufs) ||
        !LastValue(lines, Text("lavfi.r128.true_peak"), true, peak))
        return result;
    // The peak is a linear amplitude: 0.5 becomes about -6.02 dBTP.
    result.TruePeakDbtp = peak > 0.0 ? 20.0 * std::log10(peak) : -INFINITY;
    result.Ok = true;
    return result;
}

TReference FfmpegFileLoudness(const QString& fileName, bool dualMono) {
    return FfmpegLoudness({Text("-i"), fileName}, dualMono);
}

TReference FfmpegRawLoudness(const QString& fileName, int rate) {
    // Raw samples have no header, so format, rate and channel count must come before the -i they
    // describe.
    return FfmpegLoudness({Text("-f"), Text("f32le"), Text("-ar"), QString::number(rate),
                           Text("-ac"), Text("2"), Text("-i"), fileName});
}

QString MakeFixture(const QString& folder, const TFixture& f) {
    const QString path = folder + u'/' + Text(f.Name) + Text(".wav");
    std::vector<float> samples = Generate(f);
    if (!WriteFloatWav(path, samples, f.Rate, f.Channels))
        return QString();
    if (f.Signal == sgSilence || f.Signal == sgPeaks || f.Signal == sgQuietClips)
        return path;
    const TReference raw = FfmpegFileLoudness(path, f.Channels == 1);
    if (!raw.Ok)
        return QString();
    // A raw level of -20 LUFS and a target of -30 give 10^(-0.5), about 0.316.
    const auto scale = static_cast<float>(std::pow(10.0, (f.TargetLufs - raw.IntegratedLufs) / 20));
    for (float& s : samples)
        s *= scale;
    return WriteFloatWav(path, samples, f.Rate, f.Channels) ? path : QString();
}

} // namespace LoudnessFixtures
