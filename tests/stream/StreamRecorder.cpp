/*
 * Records an Icecast stream through an ffmpeg child process and works out which known tones the
 * recording holds. The constructor starts ffmpeg writing raw samples to a file, and Finish stops
 * it and reads that file back as floats. TonesHeard then measures each window of those floats with
 * PowerAt.
 */
#include "StreamRecorder.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <unistd.h>

TStreamRecorder::TStreamRecorder(const QString& url, const QString& file)
    : mFile(file) {
    mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The recording ends by itself after 60 s, and an existing file is overwritten.
    mProcess.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-y"),
         // Decoding starts at once, without guessing the format from the
         // stream's first few seconds.
         QStringLiteral("-analyzeduration"), QStringLiteral("500000"), QStringLiteral("-f"),
         url.endsWith(QStringLiteral(".mp3")) ? QStringLiteral("mp3") : QStringLiteral("ogg"),
         QStringLiteral("-i"), url, QStringLiteral("-t"), QStringLiteral("60"),
         QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
         QStringLiteral("-ar"), QString::number(Rate), file});
    mProcess.waitForStarted(5000);
}

TStreamRecorder::~TStreamRecorder() {
    Finish();
}

std::vector<float> TStreamRecorder::Finish() {
    if (mProcess.state() != QProcess::NotRunning) {
        // A polite end comes first, so that ffmpeg can write out what it still holds. On a second
        // call, such as the destructor's, the process is no longer running and the file is just
        // read again.
        mProcess.terminate();
        if (!mProcess.waitForFinished(5000)) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
    const QByteArray raw = TestSupport::ReadAll(mFile);
    // Two bytes make a sample; an odd last byte is dropped, and an empty file gives an empty
    // vector.
    std::vector<float> samples(static_cast<std::size_t>(raw.size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t v = 0;
        std::memcpy(&v, raw.constData() + 2 * i, 2);
        samples[i] = v / 32768.0f;
    }
    return samples;
}

namespace {

// The power of frequency in a window (Goertzel).
double PowerAt(const float* x, int count, double frequency) {
    const double k = 2.0 * std::cos(2.0 * M_PI * frequency / TStreamRecorder::Rate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < count; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // A sine of amplitude A that fits the window in whole cycles gives A * A * count / 4: 0.7 over
    // 800 samples gives 98.
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / count;
}

} // namespace

std::vector<double> TonesHeard(const std::vector<float>& samples,
                               const std::vector<double>& tones) {
    constexpr int Window = TStreamRecorder::Rate / 10;
    std::vector<double> heard;
    double last = 0.0;
    int run = 0;
    // A last window of fewer than 800 samples is left out.
    for (std::size_t at = 0; at + Window <= samples.size(); at += Window) {
        double best = 0.0, bestPower = 0.0, total = 0.0;
        for (double tone : tones) {
            const double p = PowerAt(&samples[at], Window, tone);
            total += p;
            if (p > bestPower) {
                bestPower = p;
                best = tone;
            }
        }
        // The share is taken of the listed tones' power, not of the whole signal. The floor of 1.0
        // matches a lone tone of amplitude about 0.07.
        if (total < 1.0 || bestPower < 0.9 * total) {
            run = 0;
            continue;
        }
        run = best == last ? run + 1 : 1;
        last = best;
        // Three windows in a row: an encoder's edge or a chain boundary is no tone.
        if (run == 3 && (heard.empty() || heard.back() != best))
            heard.push_back(best);
    }
    return heard;
}

QString IcecastFolderTemplate(const QString& name) {
    const QString temp = QDir::tempPath();
    // Root passes a closed folder itself, so the bit for others is tested rather than access.
    const bool othersReach = (QFile::permissions(temp) & QFileDevice::ExeOther) != 0;
    return (::geteuid() == 0 && !othersReach ? QStringLiteral("/tmp") : temp) + u'/' + name +
           QStringLiteral("-icecast-XXXXXX");
}
