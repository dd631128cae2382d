// Loudness measuring: how fast MeasureLoudness goes against ffmpeg's ebur128 filter on
// the same files, and whether the measuring queue slows length reads down while it works.
//
// Usage: LoudnessBench [--minutes M] [--files N]
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "Loudness.h"

#include "Bass.h"
#include "LengthCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

using AudioBench::Texts;

// Reads every length again and again, the layer's cache emptied before each round, for at
// least two seconds; answers the length reads per second.
double ReadLengths(const TLengthReader& reader, const QStringList& files) {
    const AudioBench::TStopwatch clock;
    QString error;
    std::int64_t reads = 0;
    // The clock is checked only between rounds, so a round is always finished and at least one
    // runs, however long it takes.
    do {
        // Without this, later rounds could be answered from memory and the figure would no longer
        // show the cost of reading files.
        BassLayer::ClearLengthCache();
        for (const QString& file : files)
            reader(file, error);
        reads += files.size();
    } while (clock.Seconds() < 2.0);
    // The clock is read again here, so time past the two seconds counts too: three rounds of 200
    // files ending at 2.4 s give 600 / 2.4 = 250 reads per second.
    return double(reads) / clock.Seconds();
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0, which the lower bounds turn into 0.1 minutes (6 s
    // of audio) and one file.
    const double minutes = std::max(0.1, AudioBench::Option("minutes", "2").toDouble());
    const int fileCount = std::max(1, AudioBench::Option("files", "200").toInt());
    QTemporaryDir folder;
    const QString wav = folder.path() + QStringLiteral("/speech.wav");
    const QString mp3 = folder.path() + QStringLiteral("/speech.mp3");
    const QString source = QStringLiteral("anoisesrc=d=%1:c=pink:r=48000:a=0.2").arg(minutes * 60);
    // The MP3 is encoded from the WAV, so both formats are measured on the same audio, and the
    // encoding only starts once the WAV was made.
    if (!AudioFixtures::RunFfmpeg(Texts({"-f", "lavfi", "-i"})
                                  << source << Texts({"-ac", "2"}) << wav) ||
        !AudioFixtures::Encode(wav, mp3, Texts({"-b:a", "192k"})))
        return 1;
    // Short MP3s without a length header, so each length read scans its file.
    const QString shortMp3 = folder.path() + QStringLiteral("/short.mp3");
    // 20 s at 128 kbit/s is about 320 kB for each length read to scan.
    if (!AudioFixtures::RunFfmpeg(Texts({"-f", "lavfi", "-i", "anoisesrc=d=20:c=pink:r=44100",
                                         "-ac", "2", "-b:a", "128k", "-write_xing", "0"})
                                  << shortMp3))
        return 1;
    QStringList shortFiles;
    for (int i = 0; i < fileCount; ++i) {
        const QString copy = folder.path() + QStringLiteral("/short-%1.mp3").arg(i);
        QFile::copy(shortMp3, copy);
        shortFiles << copy;
    }

    TBassAudioEngine engine(BASS_DEVICE_NOSOUND, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    std::printf("Measuring %.1f min of 48 kHz stereo (wall seconds, best of 3):\n", minutes);
    for (const QString& file : {wav, mp3}) {
        // The minimum of three runs is kept, as it is the least disturbed by other work on the
        // machine; the huge start values give way to the first run.
        double ours = 1e9;
        double ourCpu = 1e9;
        double ffmpeg = 1e9;
        for (int run = 0; run < 3; ++run) {
            TFileLoudness loudness;
            QString error;
            const double cpu = AudioBench::ProcessCpuSeconds();
            const AudioBench::TStopwatch clock;
            if (!MeasureLoudness(file, loudness, error))
                return 1;
            // Both of our readings are taken before ffmpeg starts, so its run adds nothing to
            // them.
            ours = std::min(ours, clock.Seconds());
            ourCpu = std::min(ourCpu, AudioBench::ProcessCpuSeconds() - cpu);
            // The null output throws the result away, which leaves ffmpeg with decoding and the
            // filter, true peaks included.
            ffmpeg = std::min(
                ffmpeg, AudioBench::RunAndMeasureCpu(
                            QStringLiteral("ffmpeg"),
                            Texts({"-nostdin", "-v", "error", "-i"})
                                << file << Texts({"-af", "ebur128=peak=true", "-f", "null", "-"})));
        }
        // Two minutes measured in 0.5 s is 120 / 0.5 = 240x real time. The last ratio compares CPU
        // with CPU: above 1 means that ffmpeg used more.
        std::printf("  %s: MeasureLoudness %.2f s (%.0fx real time, %.2f CPU s), "
                    "ffmpeg ebur128 %.2f CPU s (%.2fx ours)\n",
                    file.endsWith(QStringLiteral(".wav")) ? "WAV" : "MP3", ours,
                    minutes * 60 / ours, ourCpu, ffmpeg, ffmpeg / ourCpu);
    }

    // Length reads with the queue idle, then while it measures copies of the long file.
    const TLengthReader reader = engine.LengthReader();
    // The baseline is taken before the worker exists, so nothing competes with these reads.
    const double idle = ReadLengths(reader, shortFiles);
    // Declared before the worker, whose callback refers to it, so it is destroyed after the
    // worker; atomic because the callback may run on another thread.
    std::atomic<int> measured{0};
    TLoudnessWorker worker(
        [&](const QString&, const TFileLoudness&, const QString&) { ++measured; });
    QStringList longFiles;
    // 32 copies of the default two minutes queue 64 minutes of audio, to keep the worker busy
    // while the lengths are read.
    for (int i = 0; i < 32; ++i) {
        const QString copy = folder.path() + QStringLiteral("/long-%1.wav").arg(i);
        QFile::copy(wav, copy);
        longFiles << copy;
    }
    worker.Measure(longFiles);
    const double busy = ReadLengths(reader, shortFiles);
    // Taken before the cancel, so it counts just the files reported while the reads ran.
    const int during = measured.load();
    worker.Cancel();
    std::printf("Length reads of MP3s without a length header, cache emptied each round:\n");
    std::printf("  queue idle:      %.0f reads/s\n", idle);
    std::printf("  queue measuring: %.0f reads/s (%.2fx; %d files of %.1f min measured "
                "meanwhile)\n",
                busy, busy / idle, during, minutes);
    return 0;
}
