// The silence at each change of file through the console itself: the playout core on the
// real engine at SDL2's disk driver plays one cart of files of four formats taking turns,
// once with gapless changes (the next file queued before the end) and once with the chain
// that opens each file at the end. Each change's silence is the run of exact zeros at the
// join (0 when there is none), read from the driver's output file.
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "Playout.h"
#include "TremlowSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rate = 44100;

// Answers nothing: the run has no boxes to show.
class TQuietHost : public TPlayoutHost {
public:
    void ShowError(const QString& text) override { std::printf("error: %s\n", qPrintable(text)); }
    void ShowWarning(const QString&) override {}
    void ShowWarnings(const QString&, const QStringList&) override {}
    void ShowInformation(const QString&, const QString&) override {}
    bool Confirm(const QString&, bool) override { return false; }
    int32_t Choose(const QString&, const QString&, const QStringList&, int32_t,
                   int32_t escapeButton) override {
        return escapeButton;
    }
    bool EditCart(int32_t, TCartList&) override { return false; }
    void StopCartEditPreview() override {}
    std::shared_ptr<void> ShowBusy() override { return nullptr; }
    std::shared_ptr<void> HoldInput(bool) override { return nullptr; }
};

// The silent runs of at least 10 frames between the first and the last sound, in ms.
std::vector<double> Silences(const QByteArray& raw) {
    const auto* s = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / static_cast<qsizetype>(2 * sizeof(float));
    const auto silent = [&](qsizetype f) {
        return s[2 * f] == 0.0f && s[2 * f + 1] == 0.0f;
    };
    qsizetype first = 0;
    while (first < frames && silent(first))
        ++first;
    qsizetype last = frames;
    while (last > first && silent(last - 1))
        --last;
    std::vector<double> runs;
    for (qsizetype f = first; f < last;) {
        qsizetype end = f;
        while (end < last && silent(end))
            ++end;
        if (end - f >= 10)
            runs.push_back(1000.0 * static_cast<double>(end - f) / Rate);
        f = std::max(end, f + 1);
    }
    return runs;
}

// Plays files in Cart 1 through a fresh core; the silences at the changes.
std::vector<double> PlayThroughConsole(const QTemporaryDir& folder, const QStringList& files,
                                       bool gapless) {
    const QString output = folder.filePath(gapless ? "queued.raw" : "open.raw");
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
    AudioEngineFactory = []() -> std::unique_ptr<TAudioEngine> {
        return std::make_unique<TBassAudioEngine>(-1, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    };
    const QString ini = folder.filePath("Tremlow.ini");
    QFile file(ini);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[Options]\r\nGapless Changes=%1\r\n[Logs]\r\nPath=%2\r\n"
                              "[AutoRecover]\r\nAutoSave File=%3\r\n")
                   .arg(gapless ? 1 : 0)
                   .arg(folder.filePath("Logs"), folder.filePath("auto.lyt"))
                   .toUtf8());
    file.close();
    {
        TQuietHost host;
        TPlayout core(host, ini);
        core.StartEngine();
        core.ApplySettings();
        if (!core.Engine())
            return {};
        for (const QString& name : files)
            core.CartList(csCart1).Add(name);
        core.PlayCart(csCart1);
        QElapsedTimer timer;
        timer.start();
        while (core.IsOnAir() && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        core.WaitForAutosave();
    }
    QFile raw(output);
    if (!raw.open(QIODevice::ReadOnly))
        return {};
    std::vector<double> gaps = Silences(raw.readAll());
    // A change without a silent run has no gap.
    gaps.resize(std::max<size_t>(gaps.size(), static_cast<size_t>(files.size() - 1)), 0.0);
    return gaps;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int rounds = 6;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QStringLiteral("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    QTemporaryDir folder;
    struct TFormat {
        const char* Extension;
        QStringList Arguments;
    };
    const TFormat formats[] = {
        {"wav", {}},
        {"flac", {"-c:a", "flac"}},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
    };
    QStringList files;
    for (int i = 0; i < rounds * 4; ++i) {
        const TFormat& format = formats[i % 4];
        AudioFixtures::TSine sine;
        sine.Amplitude = 0.5;
        sine.Frequency = 1000.0;
        sine.Frames = Rate * (30 + i % 7) / 100;
        const QString wav = folder.filePath(QStringLiteral("tone%1.wav").arg(i));
        AudioFixtures::WriteSineWav(wav, sine);
        if (format.Arguments.isEmpty()) {
            files << wav;
            continue;
        }
        const QString encoded =
            folder.filePath(QStringLiteral("tone%1.%2").arg(i).arg(format.Extension));
        if (!AudioFixtures::Encode(wav, encoded, format.Arguments))
            return 1;
        files << encoded;
    }
    std::printf("%d files, %d changes, the formats taking turns (WAV, FLAC, MP3, Vorbis)\n",
                static_cast<int>(files.size()), static_cast<int>(files.size() - 1));
    std::printf("%-16s %6s %10s %10s\n", "console chain", "gaps", "median ms", "max ms");
    for (const bool gapless : {false, true}) {
        std::vector<double> gaps = PlayThroughConsole(folder, files, gapless);
        if (gaps.empty())
            return 1;
        std::sort(gaps.begin(), gaps.end());
        std::printf("%-16s %6zu %10.1f %10.1f\n", gapless ? "gapless" : "open at the end",
                    gaps.size(), gaps[gaps.size() / 2], gaps.back());
    }
    return 0;
}
