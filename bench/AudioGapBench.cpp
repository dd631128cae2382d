// The gap between two files played one after the other with the console's chain
// (end notice -> 20 ms timer -> Open -> SetVolume -> Play), measured in milliseconds of
// silence at the output of SDL2's disk driver, on formats whose decodes join with no gap
// of their own (WAV, FLAC, Vorbis, LAME-tagged MP3).
//
// Usage: AudioGapBench [--files-per-format N]
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int Rate = 44100;

struct TFormat {
    const char* Name;
    const char* Extension;
    QStringList Arguments; // empty: the WAV itself
};

// Lengths in ms of the silent runs between the first and the last sound of the output.
// Runs closer than 2 ms count as one: a decoder's first samples may dip near zero.
std::vector<double> Gaps(const QString& rawFile) {
    QFile file(rawFile);
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.readAll();
    std::vector<float> out(static_cast<std::size_t>(data.size()) / sizeof(float));
    std::memcpy(out.data(), data.constData(), out.size() * sizeof(float));
    const std::size_t frames = out.size() / 2;
    const auto silent = [&](std::size_t i) {
        return std::fabs(out[2 * i]) < 1e-4f;
    };
    std::size_t first = 0;
    while (first < frames && silent(first))
        ++first;
    std::size_t last = frames;
    while (last > first && silent(last - 1))
        --last;
    std::vector<double> gaps;
    std::size_t previousEnd = first;
    for (std::size_t i = first; i < last;) {
        if (!silent(i)) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        while (i < last && silent(i))
            ++i;
        if (i - begin < 10) // a sine (even decoded lossily) passes zero within a few samples
            continue;
        if (begin - previousEnd >= Rate / 500)
            gaps.push_back(1000.0 * double(i - begin) / Rate);
        else if (!gaps.empty())
            gaps.back() += 1000.0 * double(i - previousEnd) / Rate;
        previousEnd = i;
    }
    return gaps;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int perFormat = 12;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QStringLiteral("--files-per-format"))
            perFormat = std::max(2, args[i + 1].toInt());
    QTemporaryDir folder;
    const auto L = [](std::initializer_list<const char*> items) {
        QStringList list;
        for (const char* i : items)
            list << QString::fromLatin1(i);
        return list;
    };
    const std::vector<TFormat> formats = {
        {"wav", "wav", {}},
        {"flac", "flac", L({"-c:a", "flac"})},
        {"vorbis", "ogg", L({"-c:a", "libvorbis", "-q:a", "5"})},
        {"mp3-lame", "mp3", L({"-c:a", "libmp3lame", "-b:a", "192k"})},
    };
    std::vector<double> all;
    std::printf("%-10s %6s %10s %10s\n", "format", "gaps", "median ms", "max ms");
    for (const TFormat& format : formats) {
        QStringList files;
        for (int i = 0; i < perFormat; ++i) {
            AudioFixtures::TSine sine;
            sine.Amplitude = 0.5;
            sine.Frames = Rate * (30 + i % 7) / 100;
            const QString wav =
                folder.path() +
                QStringLiteral("/%1-%2.wav").arg(QString::fromLatin1(format.Name)).arg(i);
            AudioFixtures::WriteSineWav(wav, sine);
            if (format.Arguments.isEmpty()) {
                files << wav;
                continue;
            }
            const QString encoded = folder.path() + QStringLiteral("/%1-%2.%3")
                                                        .arg(QString::fromLatin1(format.Name))
                                                        .arg(i)
                                                        .arg(QString::fromLatin1(format.Extension));
            if (!AudioFixtures::Encode(wav, encoded, format.Arguments))
                return 1;
            files << encoded;
        }
        const QString raw =
            folder.path() + QStringLiteral("/%1.raw").arg(QString::fromLatin1(format.Name));
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", raw.toLocal8Bit());
        {
            TBassAudioEngine engine(-1, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
            int index = 0;
            engine.OnEnd = [&](TAudioEngine*) {
                if (++index >= files.size()) {
                    QCoreApplication::quit();
                    return;
                }
                if (!engine.Open(files[index]))
                    std::fprintf(stderr, "%s\n", qPrintable(engine.LastError()));
                engine.SetVolume(1.0f);
                engine.Play();
            };
            engine.Open(files[0]);
            engine.SetVolume(1.0f);
            engine.Play();
            QCoreApplication::exec();
        }
        std::vector<double> gaps = Gaps(raw);
        // A transition without a silent run of its own had no gap at all.
        while (gaps.size() < static_cast<std::size_t>(files.size() - 1))
            gaps.push_back(0.0);
        all.insert(all.end(), gaps.begin(), gaps.end());
        std::sort(gaps.begin(), gaps.end());
        std::printf("%-10s %6zu %10.1f %10.1f\n", format.Name, gaps.size(),
                    gaps.empty() ? 0.0 : gaps[gaps.size() / 2], gaps.empty() ? 0.0 : gaps.back());
    }
    std::sort(all.begin(), all.end());
    if (all.empty())
        return 1;
    std::printf(
        "all: %zu gaps, median %.1f ms, max %.1f ms (goal: median under 25, never over 45)\n",
        all.size(), all[all.size() / 2], all.back());
    return 0;
}
