// F5 to the first sample and the gap between two files, through a PulseAudio sink: the
// program starts its own server with the null sinks "air" and "cue" and records "air".
//
//   AudioDeviceBench [--runs N]
//
// F5: wall clock from the call of Play to the first frame the device callback took from
// the stream (its position leaving 0), on a device resting for idleness, on one that has
// just woken from its rest, on one that played a second before (running with silence),
// and on one busy playing another stream for a while. Gap:
// silent frames in the recording between two files played one after the other with the
// console's chain (end notice, Open, SetVolume, Play).
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "PulseServer.h"

#include "Bass.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

template <typename F> bool WaitUntil(F done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return done();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Milliseconds from Play to the first frame taken.
double FirstSample(TBassAudioEngine& engine, const QString& path) {
    engine.Open(path);
    const auto start = std::chrono::steady_clock::now();
    engine.Play();
    while (engine.Position() <= 0.0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    engine.Close();
    return ms;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--runs"))
            runs = std::max(1, QString::fromLocal8Bit(argv[i + 1]).toInt());
    const QString folder = AudioFixtures::TempFolder() + QStringLiteral("/device-bench");
    QDir(folder).removeRecursively();
    TPulseServer server(folder + QStringLiteral("/pulse"));
    if (!server.Running()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(server.Error()));
        return 1;
    }
    server.ApplyEnvironment();
    AudioFixtures::TSine tone;
    tone.Frames = 44100 / 2;
    const QString path = folder + QStringLiteral("/tone.wav");
    AudioFixtures::WriteSineWav(path, tone);

    auto warm = server.Record(QStringLiteral("air"), QStringLiteral("warm"));
    warm->WaitForData();
    TBassAudioEngine engine(QStringLiteral("air"));
    BASS_SetDevice(BASS_GetDevice());
    std::vector<double> idle;
    std::vector<double> running;
    std::vector<double> second;
    for (int r = 0; r < runs; ++r) {
        WaitUntil([] { return BASS_IsStarted() == BASS_ACTIVE_STALLED; }, 8000);
        idle.push_back(FirstSample(engine, path));
        running.push_back(FirstSample(engine, path));
        WaitUntil([] { return false; }, 1000);
        second.push_back(FirstSample(engine, path));
    }
    std::printf("F5 to first sample, idle device:    median %.2f ms, worst %.2f ms (%d runs)\n",
                Median(idle), *std::max_element(idle.begin(), idle.end()), runs);
    std::printf("F5 to first sample, just woken:      median %.2f ms, worst %.2f ms\n",
                Median(running), *std::max_element(running.begin(), running.end()));
    std::printf("F5 to first sample, played 1 s ago:  median %.2f ms, worst %.2f ms\n",
                Median(second), *std::max_element(second.begin(), second.end()));

    // A device that has been playing for a while: another stream (silent) plays throughout.
    {
        AudioFixtures::TSine longTone;
        longTone.Frames = 44100 * (runs + 4);
        const QString longPath = folder + QStringLiteral("/long.wav");
        AudioFixtures::WriteSineWav(longPath, longTone);
        TBassAudioEngine other(QStringLiteral("air"));
        other.Open(longPath);
        other.SetVolume(0.0f);
        other.Play();
        std::vector<double> busy;
        WaitUntil([] { return false; }, 1000);
        for (int r = 0; r < runs; ++r) {
            busy.push_back(FirstSample(engine, path));
            WaitUntil([] { return false; }, 300 + 37 * r % 200);
        }
        other.Close();
        std::printf("F5 to first sample, busy device:    median %.2f ms, worst %.2f ms (another "
                    "stream playing)\n",
                    Median(busy), *std::max_element(busy.begin(), busy.end()));
    }

    // The gap: two files, the second opened and started from the end notice.
    std::vector<double> gaps;
    for (int r = 0; r < runs; ++r) {
        auto recording = server.Record(QStringLiteral("air"), QStringLiteral("gap"));
        recording->WaitForData();
        int ends = 0;
        engine.OnEnd = [&](TAudioEngine*) {
            if (++ends == 1) {
                engine.Open(path);
                engine.SetVolume(1.0f);
                engine.Play();
            }
        };
        engine.Open(path);
        engine.Play();
        WaitUntil([&] { return ends == 2; }, 5000);
        engine.OnEnd = nullptr;
        const std::vector<float> out = recording->Stop();
        // The longest silent run between the first and the last audible frame.
        std::size_t first = 0;
        std::size_t last = 0;
        for (std::size_t i = 0; i + 1 < out.size(); i += 2)
            if (std::fabs(out[i]) > 0.001f) {
                if (!first)
                    first = i / 2;
                last = i / 2;
            }
        std::size_t run = 0;
        std::size_t longest = 0;
        for (std::size_t f = first; f <= last; ++f) {
            run = std::fabs(out[2 * f]) <= 0.001f ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        gaps.push_back(longest / 44.1);
    }
    std::printf("gap between two files through the sink: median %.2f ms, worst %.2f ms\n",
                Median(gaps), *std::max_element(gaps.begin(), gaps.end()));
    TPulseServer::RestoreEnvironment();
    return 0;
}
