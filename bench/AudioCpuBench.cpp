// CPU seconds per minute of MP3 playback, against `ffmpeg -i f -f null -` on the same
// file: once with the mixer stepped as fast as it goes (decoding, resampling and mixing
// only) and once through SDL2's disk driver paced at about six times real time. Then what
// an idle engine costs in the event loop without a device: with nothing (the end notice
// is a queued call, no timer polls for it), and with a 20 ms timer like the poll it
// replaced.
//
// Usage: AudioCpuBench [--minutes M]
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"

#include "Bass.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Plays the whole file; answers the CPU seconds it took.
double PlayStepped(const QString& file) {
    TBassAudioEngine engine(BASS_DEVICE_NOSOUND, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    std::vector<float> block(8192 * 2);
    const double start = AudioBench::ProcessCpuSeconds();
    engine.Open(file);
    engine.Play();
    while (engine.State() == esPlaying)
        BASS_MixerStep(block.data(), 8192);
    return AudioBench::ProcessCpuSeconds() - start;
}

// Plays the whole file through the disk driver (file empty: runs idle for idleSeconds);
// answers the CPU seconds and sets wallSeconds.
double PlayOnDisk(const QString& file, const QString& raw, double idleSeconds,
                  double& wallSeconds) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", raw.toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("SDL_DISKAUDIODELAY"))
        qputenv("SDL_DISKAUDIODELAY", "1");
    TBassAudioEngine engine(-1, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    engine.OnEnd = [](TAudioEngine*) {
        QCoreApplication::quit();
    };
    const AudioBench::TStopwatch clock;
    const double start = AudioBench::ProcessCpuSeconds();
    if (file.isEmpty()) {
        QTimer::singleShot(static_cast<int>(idleSeconds * 1000), [] { QCoreApplication::quit(); });
    } else {
        engine.Open(file);
        engine.Play();
    }
    QCoreApplication::exec();
    wallSeconds = clock.Seconds();
    return AudioBench::ProcessCpuSeconds() - start;
}

// Runs the event loop for seconds with an idle engine on no device, and with poll a 20 ms
// timer whose tick only reads an atomic, as the end-notice poll did; answers CPU seconds
// and sets wakeUps to the voluntary context switches meanwhile.
double IdleEngine(double seconds, bool poll, long& wakeUps) {
    TBassAudioEngine engine(BASS_DEVICE_NOSOUND, QStringLiteral(TREMLOW_PLUGIN_FOLDER));
    std::atomic<std::uint32_t> ended{0};
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&ended] {
        if (ended.load(std::memory_order_relaxed) != 0)
            ended.exchange(0);
    });
    if (poll)
        timer.start();
    QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QCoreApplication::quit(); });
    const long switches = AudioBench::VoluntarySwitches();
    const double start = AudioBench::ProcessCpuSeconds();
    QCoreApplication::exec();
    wakeUps = AudioBench::VoluntarySwitches() - switches;
    return AudioBench::ProcessCpuSeconds() - start;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    double minutes = 3.0;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QStringLiteral("--minutes"))
            minutes = std::max(0.1, args[i + 1].toDouble());
    QTemporaryDir folder;
    const QString mp3 = folder.path() + QStringLiteral("/music.mp3");
    const QString source =
        QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.3").arg(minutes * 60.0);
    if (!AudioFixtures::RunFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
             QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
             QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k"), mp3}))
        return 1;
    double ffmpeg = 1e9;
    double stepped = 1e9;
    for (int run = 0; run < 3; ++run) {
        ffmpeg = std::min(ffmpeg,
                          AudioBench::RunAndMeasureCpu(
                              QStringLiteral("ffmpeg"),
                              {QStringLiteral("-nostdin"), QStringLiteral("-v"),
                               QStringLiteral("error"), QStringLiteral("-i"), mp3,
                               QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}));
        stepped = std::min(stepped, PlayStepped(mp3));
    }
    double wall = 0.0;
    const double disk = PlayOnDisk(mp3, folder.path() + QStringLiteral("/out.raw"), 0.0, wall);
    double idleWall = 0.0;
    const double idle =
        PlayOnDisk(QString(), folder.path() + QStringLiteral("/idle.raw"), wall, idleWall);
    std::printf("CPU seconds per minute of MP3 (192 kbit/s, %.1f min):\n", minutes);
    std::printf("  ffmpeg -f null:        %.3f\n", ffmpeg / minutes);
    std::printf("  engine, stepped mixer: %.3f  (%.2fx ffmpeg)\n", stepped / minutes,
                stepped / ffmpeg);
    std::printf("  engine, disk device:   %.3f  (%.2fx ffmpeg), %.1f s of wall time\n",
                disk / minutes, disk / ffmpeg, wall);
    std::printf("    of which the running device alone (idle, as long): %.3f\n", idle / minutes);
    std::printf("    playback less that idle cost: %.3f  (%.2fx ffmpeg)\n", (disk - idle) / minutes,
                (disk - idle) / ffmpeg);
    constexpr double IdleSeconds = 20.0;
    long quietWakeUps = 0;
    long pollWakeUps = 0;
    const double quiet = IdleEngine(IdleSeconds, false, quietWakeUps);
    const double polled = IdleEngine(IdleSeconds, true, pollWakeUps);
    std::printf("Idle engine without a device, %.0f s each, CPU ms per minute and wake-ups per "
                "second:\n",
                IdleSeconds);
    std::printf("  end notice as a queued call (no timer): %7.3f ms  %6.1f/s\n",
                quiet * 1000.0 * 60.0 / IdleSeconds, quietWakeUps / IdleSeconds);
    std::printf("  with a 20 ms poll timer as before:      %7.3f ms  %6.1f/s\n",
                polled * 1000.0 * 60.0 / IdleSeconds, pollWakeUps / IdleSeconds);
    return 0;
}
