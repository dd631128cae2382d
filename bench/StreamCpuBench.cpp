// CPU of streaming the air output as 128 kbit/s MP3 to a local Icecast server: the
// stream's encode-and-send thread while the engine plays, against the ffmpeg CLI
// encoding the same audio with the same encoder (LAME); and how often the thread wakes
// (its voluntary and involuntary context switches from /proc, per second of audio).
//
// Usage: StreamCpuBench [--seconds S] [--speed X]: the mixer is stepped at X (1: real
// time) times real time, in blocks of 1024 frames like a device's.
#include "AudioBenchSupport.h"
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "Bass.h"
#include "IcecastServer.h"
#include "StreamClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The generated audio has this rate too, so frames stepped through the mixer match seconds of the
// file.
constexpr int Rate = 44100;

// Keeps Qt events going for at least ms milliseconds; the short sleep stops the waiting itself
// from using much CPU, which would blur the figures.
void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// The /proc/self/task folder of this process's thread with that name, empty when none.
QString ThreadFolder(const QByteArray& name) {
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return QStringLiteral("/proc/self/task/") + task;
    }
    return {};
}

// Context switches of that thread so far (each a wake-up, or a preemption), -1 when none.
long long ThreadSwitches(const QByteArray& name) {
    const QString folder = ThreadFolder(name);
    QFile status(folder + QStringLiteral("/status"));
    if (folder.isEmpty() || !status.open(QIODevice::ReadOnly))
        return -1;
    long long switches = 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:") ||
            line.startsWith("nonvoluntary_ctxt_switches:"))
            switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return switches;
}

// CPU seconds of this process's thread with that name, -1 when there is none.
double ThreadCpuSeconds(const QByteArray& name) {
    const QString folder = ThreadFolder(name);
    QFile stat(folder + QStringLiteral("/stat"));
    if (folder.isEmpty() || !stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray line = stat.readAll();
    // The fields after the name in parentheses: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Plays the file on the stepped mixer at speed times real time; answers the process's
// CPU seconds meanwhile.
double PlayStepped(TBassAudioEngine& engine, const QString& file, double seconds, double speed) {
    engine.Open(file);
    engine.Play();
    // Started after Open and Play and read again before Stop, so the figure covers the stepping,
    // not the opening of the file.
    const double start = AudioBench::ProcessCpuSeconds();
    constexpr int Block = 1024;
    std::vector<float> out(Block * 2);
    // At 4x a block of 1024 frames is due every 1024 / (44100 * 4) s, about 5.8 ms; at real time
    // it would be 23.2 ms.
    const auto blockTime = std::chrono::duration<double>(Block / (Rate * speed));
    auto due = std::chrono::steady_clock::now();
    // Whole blocks only, so the end is rounded up: 60 s is 2,646,000 frames, played as 2584 blocks
    // or 2,646,016 frames.
    for (std::int64_t done = 0; done < static_cast<std::int64_t>(seconds * Rate); done += Block) {
        BASS_MixerStep(out.data(), Block);
        // Each due time follows from the one before, not from now, so a late block is caught up
        // and sleep errors do not add up over the run.
        due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
        std::this_thread::sleep_until(due);
        QCoreApplication::processEvents();
    }
    const double used = AudioBench::ProcessCpuSeconds() - start;
    engine.Stop();
    return used;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const double seconds =
        AudioBench::Option(QStringLiteral("seconds"), QStringLiteral("60")).toDouble();
    const double speed =
        AudioBench::Option(QStringLiteral("speed"), QStringLiteral("1")).toDouble();
    QTemporaryDir folder;
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                             QFileDevice::ExeGroup);
    const QString wav = folder.path() + QStringLiteral("/music.wav");
    // Pink noise under a chord: harder for the encoder than a tone, like music.
    if (!AudioFixtures::RunFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("anoisesrc=c=pink:r=44100:a=0.25:d=%1").arg(seconds),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=f=220:r=44100:d=%1").arg(seconds),
             QStringLiteral("-filter_complex"),
             QStringLiteral("amix=inputs=2,aformat=channel_layouts=stereo"), QStringLiteral("-c:a"),
             QStringLiteral("pcm_s16le"), QStringLiteral("-y"), wav})) {
        std::fprintf(stderr, "cannot make the audio\n");
        return 1;
    }
    TIcecastServer server(folder.path() + QStringLiteral("/icecast"));
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.Error()));
        return 1;
    }
    TBassAudioEngine engine(BASS_DEVICE_NOSOUND, QStringLiteral(TREMLOW_PLUGIN_FOLDER));

    const double playing = PlayStepped(engine, wav, seconds, speed);

    TStreamClient client(BASS_DEVICE_NOSOUND, Rate);
    TStreamTarget target;
    target.Host = QStringLiteral("127.0.0.1");
    target.Port = server.Port();
    target.Mount = QStringLiteral("/bench.mp3");
    target.Password = TIcecastServer::SourcePassword();
    target.Format = sfMp3;
    target.Bitrate = 128;
    client.Start(target);
    for (int i = 0; i < 500 && client.Connections() == 0; ++i)
        Pump(10);
    const double threadBefore = ThreadCpuSeconds("tremlow-stream");
    const long long switchesBefore = ThreadSwitches("tremlow-stream");
    const double streaming = PlayStepped(engine, wav, seconds, speed);
    Pump(500); // the thread takes the rest of the ring
    const double thread = ThreadCpuSeconds("tremlow-stream") - threadBefore;
    const long long switches = ThreadSwitches("tremlow-stream") - switchesBefore;
    const std::uint64_t dropped = client.DroppedFrames();
    client.Stop();

    const double ffmpeg = AudioBench::RunAndMeasureCpu(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
         QStringLiteral("-b:a"), QStringLiteral("128k"), QStringLiteral("-f"),
         QStringLiteral("mp3"), QStringLiteral("-y"), QStringLiteral("/dev/null")});

    std::printf("audio: %.0f s of stereo 44.1 kHz, stepped at %.0fx real time\n", seconds, speed);
    std::printf("process CPU while playing:             %.3f s\n", playing);
    std::printf("process CPU while playing + streaming: %.3f s (+%.3f s)\n", streaming,
                streaming - playing);
    std::printf(
        "stream thread (encode + send):         %.3f s (%.2f %% of one core in real time)\n",
        thread, 100.0 * thread / seconds);
    std::printf("ffmpeg -c:a libmp3lame -b:a 128k:       %.3f s\n", ffmpeg);
    std::printf("stream thread / ffmpeg:                %.2fx (goal: 1.2x or less)\n",
                ffmpeg > 0 ? thread / ffmpeg : 0.0);
    std::printf("stream thread wake-ups:                %.1f per second of audio\n",
                static_cast<double>(switches) / seconds);
    std::printf("frames the stream dropped:             %llu\n",
                static_cast<unsigned long long>(dropped));
    return 0;
}
