// The gap between two files played one after the other, measured in milliseconds of
// silence at the output of SDL2's disk driver, on formats whose decodes join with no gap
// of their own (WAV, FLAC, Vorbis, LAME-tagged MP3, AAC in MP4). Two chains:
//   open:   end notice -> OnEnd -> Open -> SetVolume -> Play (what a caller that never
//           queues does);
//   queued: the next file is queued as soon as one starts (these files are shorter than
//           any lead time), so the engine starts it at the sample after the last; OnEnd
//           only queues the one after. A queued file that did not take over falls back
//           to the open chain.
// Each chain runs per format and over one mixed sequence of every format.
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

// Plays files one after the other on the disk driver into raw; with queued, through the
// engine's queue. Answers the gaps, one per change (0 where no silent run was found).
std::vector<double> PlayChain(const QStringList& files, bool queued, const QString& raw) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", raw.toLocal8Bit());
    {
        TBassAudioEngine engine(-1, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
        int index = 0;
        const auto queueNext = [&] {
            if (queued && index + 1 < files.size() && !engine.Queue(files[index + 1]))
                std::fprintf(stderr, "%s\n", qPrintable(engine.LastError()));
        };
        const auto start = [&] {
            if (!engine.Open(files[index]))
                std::fprintf(stderr, "%s\n", qPrintable(engine.LastError()));
            engine.SetVolume(1.0f);
            engine.Play();
            queueNext();
        };
        engine.OnEnd = [&](TAudioEngine*) {
            if (++index >= files.size()) {
                QCoreApplication::quit();
                return;
            }
            if (engine.QueueTookOver())
                queueNext();
            else
                start();
        };
        start();
        QCoreApplication::exec();
    }
    std::vector<double> gaps = Gaps(raw);
    // A change without a silent run of its own had no gap at all.
    while (gaps.size() < static_cast<std::size_t>(files.size() - 1))
        gaps.push_back(0.0);
    return gaps;
}

struct TFigures {
    std::size_t Count = 0;
    double Median = 0.0;
    double Max = 0.0;
};

TFigures Figures(std::vector<double> gaps) {
    std::sort(gaps.begin(), gaps.end());
    TFigures f;
    f.Count = gaps.size();
    if (!gaps.empty()) {
        f.Median = gaps[gaps.size() / 2];
        f.Max = gaps.back();
    }
    return f;
}

void PrintRow(const char* name, const std::vector<double>& open,
              const std::vector<double>& queued) {
    const TFigures a = Figures(open);
    const TFigures b = Figures(queued);
    std::printf("%-10s %6zu %10.1f %10.1f   %6zu %10.1f %10.1f\n", name, a.Count, a.Median, a.Max,
                b.Count, b.Median, b.Max);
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
        {"aac-m4a", "m4a", L({"-c:a", "aac", "-b:a", "160k"})},
    };
    std::vector<double> allOpen;
    std::vector<double> allQueued;
    std::vector<QStringList> perFormatFiles;
    std::printf("%-10s %28s   %28s\n", "", "open chain", "queued chain");
    std::printf("%-10s %6s %10s %10s   %6s %10s %10s\n", "format", "gaps", "median ms", "max ms",
                "gaps", "median ms", "max ms");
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
        perFormatFiles.push_back(files);
        const QString raw =
            folder.path() + QStringLiteral("/%1.raw").arg(QString::fromLatin1(format.Name));
        const std::vector<double> open = PlayChain(files, false, raw);
        const std::vector<double> queued = PlayChain(files, true, raw);
        allOpen.insert(allOpen.end(), open.begin(), open.end());
        allQueued.insert(allQueued.end(), queued.begin(), queued.end());
        PrintRow(format.Name, open, queued);
    }
    // One sequence of 26 files, the formats taking turns: 25 changes between formats.
    QStringList mixed;
    for (int i = 0; i < 26; ++i) {
        const QStringList& files = perFormatFiles[static_cast<std::size_t>(i) % formats.size()];
        mixed << files[(i / static_cast<int>(formats.size())) % files.size()];
    }
    const QString raw = folder.path() + QStringLiteral("/mixed.raw");
    PrintRow("mixed", PlayChain(mixed, false, raw), PlayChain(mixed, true, raw));
    const TFigures open = Figures(allOpen);
    const TFigures queued = Figures(allQueued);
    if (open.Count == 0)
        return 1;
    std::printf("per format, all: open %zu gaps, median %.1f ms, max %.1f ms; queued %zu gaps, "
                "median %.1f ms, max %.1f ms\n",
                open.Count, open.Median, open.Max, queued.Count, queued.Median, queued.Max);
    std::printf("goals: open median under 25 ms, never over 45 ms; queued median 1 ms or less, "
                "never over 6 ms\n");
    return 0;
}
