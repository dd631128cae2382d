// Output devices on a real sound server: the test starts its own PulseAudio with the null
// sinks "air" and "cue" and records their monitors, so it sees which device got what.
#include "AudioEngineBass.h"
#include "AudioFixtures.h"
#include "PulseServer.h"
#include "TestSupport.h"
#include "ToneAnalysis.h"

#include "Bass.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

using namespace ToneAnalysis;

using TestSupport::Pump;
using TestSupport::WaitUntil;

class OutputDevices : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = AudioFixtures::TempFolder() + QStringLiteral("/devices-") +
                 QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        Server = std::make_unique<TPulseServer>(Folder + QStringLiteral("/pulse"));
        if (!Server->Running())
            FAIL() << "the test's sound server did not start: " << Server->Error().toStdString();
        Server->ApplyEnvironment();
    }
    void TearDown() override {
        Server.reset();
        TPulseServer::RestoreEnvironment();
    }

    QString Folder;
    std::unique_ptr<TPulseServer> Server;
};

// Each engine's file reaches its own sink only, as does the test tone; the listing names
// both sinks.
TEST_F(OutputDevices, SoundReachesOnlyTheChosenDevice) {
    const QString low = Folder + QStringLiteral("/low.wav");
    const QString high = Folder + QStringLiteral("/high.wav");
    ASSERT_TRUE(WriteRampWav(low, 440.0, Rate * 2));
    ASSERT_TRUE(WriteRampWav(high, 660.0, Rate * 2));
    const QStringList devices = TBassAudioEngine::ListOutputDevices();
    EXPECT_TRUE(devices.contains(QStringLiteral("air"))) << devices.join(u',').toStdString();
    EXPECT_TRUE(devices.contains(QStringLiteral("cue"))) << devices.join(u',').toStdString();

    auto airRecording = Server->Record(QStringLiteral("air"), QStringLiteral("air"));
    auto cueRecording = Server->Record(QStringLiteral("cue"), QStringLiteral("cue"));
    ASSERT_TRUE(airRecording->WaitForData());
    ASSERT_TRUE(cueRecording->WaitForData());
    {
        TBassAudioEngine air(QStringLiteral("air"));
        TBassAudioEngine cue(QStringLiteral("cue"));
        EXPECT_FALSE(air.FellBack()) << air.DeviceError().toStdString();
        EXPECT_EQ(air.OutputDevice(), QStringLiteral("air"));
        EXPECT_EQ(cue.OutputDevice(), QStringLiteral("cue"));
        ASSERT_TRUE(air.Open(low));
        ASSERT_TRUE(cue.Open(high));
        ASSERT_TRUE(air.Play());
        ASSERT_TRUE(cue.Play());
        Pump(1000);
    }
    const std::vector<float> onAir = airRecording->Stop();
    const std::vector<float> onCue = cueRecording->Stop();
    std::cout << "[ air: " << Audible(onAir).size() << " of " << onAir.size() / 2
              << " frames audible; cue: " << Audible(onCue).size() << " of " << onCue.size() / 2
              << " ]\n";
    ASSERT_GT(onAir.size(), std::size_t(Rate));
    ASSERT_GT(onCue.size(), std::size_t(Rate));
    // The second each played is heard whole: the server never ran short of audio.
    EXPECT_GT(Audible(onAir).size(), std::size_t(Rate * 9 / 10));
    EXPECT_GT(Audible(onCue).size(), std::size_t(Rate * 9 / 10));
    EXPECT_GT(Strength(onAir, 440.0), 0.05);
    EXPECT_LT(Strength(onAir, 660.0), 0.02);
    EXPECT_GT(Strength(onCue, 660.0), 0.05);
    EXPECT_LT(Strength(onCue, 440.0), 0.02);

    // The Preferences' Test button: the tone plays on the asked device alone.
    airRecording = Server->Record(QStringLiteral("air"), QStringLiteral("air-tone"));
    cueRecording = Server->Record(QStringLiteral("cue"), QStringLiteral("cue-tone"));
    ASSERT_TRUE(airRecording->WaitForData());
    ASSERT_TRUE(cueRecording->WaitForData());
    {
        TBassAudioEngine engine(QStringLiteral("air"));
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(engine.PlayTestTone(QStringLiteral("cue"))) << engine.LastError().toStdString();
        EXPECT_LT(timer.elapsed(), 500) << "the test tone held up the caller";
        EXPECT_FALSE(engine.PlayTestTone(QStringLiteral("no such device")));
        EXPECT_EQ(engine.LastError(),
                  QStringLiteral("Test tone on \"no such device\": The device is not present"));
        Pump(1500);
    }
    const std::vector<float> toneAir = airRecording->Stop();
    const std::vector<float> toneCue = cueRecording->Stop();
    EXPECT_GT(Audible(toneCue).size(), std::size_t(Rate / 2)) << "the tone is about a second";
    EXPECT_GT(Strength(toneCue, 1000.0), 0.01);
    EXPECT_TRUE(Audible(toneAir).empty());
}

// Both programs list the devices they see, one a line, before any window.
TEST_F(OutputDevices, BothProgramsListTheDevices) {
    for (const QString& program : {QStringLiteral("Tremlow"), QStringLiteral("RotaplayEditor")}) {
        QProcess process;
        process.start(TestSupport::BinDir() + u'/' + program, {QStringLiteral("--list-devices")});
        ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("air\ncue\n"))
            << program.toStdString();
    }
}

// A device named in the settings that is not there: the engine plays to the default
// and says why.
TEST_F(OutputDevices, AMissingDeviceFallsBackToTheDefault) {
    TBassAudioEngine engine(QStringLiteral("USB Audio CODEC"));
    EXPECT_TRUE(engine.FellBack());
    EXPECT_EQ(engine.OutputDevice(), QString());
    EXPECT_EQ(engine.DeviceError(),
              QStringLiteral("Open output device \"USB Audio CODEC\": The device is not present; "
                             "playing to the system default instead"));
    EXPECT_FALSE(engine.SetOutputDevice(QStringLiteral("gone")));
    EXPECT_TRUE(engine.LastError().startsWith(QStringLiteral("Open output device \"gone\"")));
    EXPECT_TRUE(engine.SetOutputDevice(QStringLiteral("cue")));
    EXPECT_EQ(engine.OutputDevice(), QStringLiteral("cue"));
    EXPECT_FALSE(engine.FellBack());
}

// The air sink goes while a file plays: the lost notice comes within 2 s, the position
// holds, and when the sink is back the file goes on where the sound stopped.
TEST_F(OutputDevices, ALostDeviceHoldsItsPlaceAndGoesOnWhenBack) {
    constexpr int Frames = Rate * 8;
    const QString path = Folder + QStringLiteral("/ramp.wav");
    ASSERT_TRUE(WriteRampWav(path, 440.0, Frames));
    auto before = Server->Record(QStringLiteral("air"), QStringLiteral("before"));
    ASSERT_TRUE(before->WaitForData());
    TBassAudioEngine engine(QStringLiteral("air"));
    QString lostReason;
    int lost = 0;
    int back = 0;
    engine.OnDeviceLost = [&](TAudioEngine* sender, const QString& reason) {
        EXPECT_EQ(sender, &engine);
        lostReason = reason;
        ++lost;
    };
    engine.OnDeviceBack = [&](TAudioEngine*) {
        ++back;
    };
    ASSERT_TRUE(engine.Open(path));
    ASSERT_TRUE(engine.Play());
    Pump(1500);

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(Server->UnloadSink(QStringLiteral("air")));
    ASSERT_TRUE(WaitUntil([&] { return lost == 1; }, 2000)) << "no lost notice within 2 s";
    EXPECT_LE(timer.elapsed(), 2000);
    EXPECT_TRUE(lostReason.startsWith(QStringLiteral("Play to \"air\": ")))
        << lostReason.toStdString();
    const std::vector<float> first = before->Stop();
    const double held = engine.Position();
    Pump(1200);
    EXPECT_EQ(engine.Position(), held) << "the position ran on while nothing was heard";
    EXPECT_EQ(engine.State(), esPlaying);
    EXPECT_EQ(back, 0);

    ASSERT_TRUE(Server->LoadSink(QStringLiteral("air")));
    auto after = Server->Record(QStringLiteral("air"), QStringLiteral("after"));
    ASSERT_TRUE(WaitUntil([&] { return back == 1; }, 3000)) << "no back notice";
    ASSERT_TRUE(after->WaitForData());
    Pump(1500);
    EXPECT_GT(engine.Position(), held + 1.0);
    const std::vector<float> second = after->Stop();
    EXPECT_EQ(lost, 1);

    // Where the sound stopped and where it went on, as the ramp tells it.
    const std::vector<std::size_t> heardBefore = Audible(first);
    const std::vector<std::size_t> heardAfter = Audible(second);
    ASSERT_FALSE(heardBefore.empty());
    ASSERT_FALSE(heardAfter.empty());
    const double stopped = RampFrame(first[2 * heardBefore.back() + 1], Frames);
    const double resumed = RampFrame(second[2 * heardAfter.front() + 1], Frames);
    std::cout << "[ sound stopped at frame " << stopped << ", went on at frame " << resumed
              << " ]\n";
    EXPECT_GE(resumed - stopped, -256.0 - 16.0) << "played twice beyond a block";
    EXPECT_LE(resumed - stopped, 4096.0) << "skipped beyond the outage";
    // After the restart the ramp runs on without a jump.
    for (std::size_t i = 1; i < heardAfter.size(); ++i) {
        const std::size_t a = heardAfter[i - 1];
        const std::size_t b = heardAfter[i];
        if (b != a + 1)
            continue;
        ASSERT_NEAR(RampFrame(second[2 * b + 1], Frames) - RampFrame(second[2 * a + 1], Frames),
                    1.0, 16.0)
            << "a jump at recorded frame " << b;
    }
}

// The air sink goes and comes straight back, again and again, while a second engine
// plays on "cue": the air is back within 2 s each time, also when the sink returned
// before the layer had seen it go, and the cue's file plays on.
TEST_F(OutputDevices, ASinkThatComesStraightBackPlaysAgainBesideAnotherDevice) {
    const QString low = Folder + QStringLiteral("/low.wav");
    const QString high = Folder + QStringLiteral("/high.wav");
    ASSERT_TRUE(WriteRampWav(low, 440.0, Rate * 30));
    ASSERT_TRUE(WriteRampWav(high, 660.0, Rate * 30));
    auto recording = Server->Record(QStringLiteral("cue"), QStringLiteral("cue"));
    ASSERT_TRUE(recording->WaitForData());
    TBassAudioEngine air(QStringLiteral("air"));
    TBassAudioEngine cue(QStringLiteral("cue"));
    int lost = 0;
    int back = 0;
    air.OnDeviceLost = [&](TAudioEngine*, const QString&) {
        ++lost;
    };
    air.OnDeviceBack = [&](TAudioEngine*) {
        ++back;
    };
    ASSERT_TRUE(air.Open(low));
    ASSERT_TRUE(cue.Open(high));
    ASSERT_TRUE(air.Play());
    ASSERT_TRUE(cue.Play());
    Pump(500);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Server->UnloadSink(QStringLiteral("air")));
        ASSERT_TRUE(Server->LoadSink(QStringLiteral("air")));
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(WaitUntil([&] { return lost == round; }, 2000)) << "no lost notice";
        ASSERT_TRUE(WaitUntil([&] { return back == round; }, 2000 - timer.elapsed()))
            << "not back within 2 s";
        const double at = air.Position();
        Pump(300);
        EXPECT_GT(air.Position(), at) << "the air does not play";
        EXPECT_EQ(air.OutputDevice(), QStringLiteral("air"));
    }
    EXPECT_EQ(cue.State(), esPlaying);
    const double at = cue.Position();
    Pump(300);
    EXPECT_GT(cue.Position(), at) << "the cue does not play";

    // Where SDL had to restart as a whole, the cue stopped for a moment: its file went
    // on from where its sound stopped.
    const std::vector<float> heard = recording->Stop();
    const std::vector<std::size_t> audible = Audible(heard);
    ASSERT_FALSE(audible.empty());
    std::size_t longest = 0;
    for (std::size_t i = 1; i < audible.size(); ++i) {
        const std::size_t gap = audible[i] - audible[i - 1];
        longest = std::max(longest, gap);
        if (gap < 64)
            continue;
        const double jump = RampFrame(heard[2 * audible[i] + 1], Rate * 30) -
                            RampFrame(heard[2 * audible[i - 1] + 1], Rate * 30);
        EXPECT_GE(jump, -256.0 - 16.0) << "played twice at recorded frame " << audible[i];
        EXPECT_LE(jump, 4096.0) << "skipped at recorded frame " << audible[i];
    }
    std::cout << "[ longest silence on cue: " << longest * 1000 / Rate << " ms ]\n";
}

// How often the device threads of this process went to sleep so far.
long long DeviceThreadSleeps() {
    long long sleeps = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (!name.open(QIODevice::ReadOnly))
            continue;
        const QByteArray comm = name.readAll();
        if (!comm.startsWith("SDLAudio") && !comm.startsWith("tremlow-output"))
            continue;
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                sleeps += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return sleeps;
}

struct TTapCount {
    std::atomic<long long> Frames{0};
    static void Tap(const float* /*buffer*/, DWORD frames, void* user) {
        static_cast<TTapCount*>(user)->Frames += frames;
    }
};

// A device with nothing to play rests: its thread sleeps instead of running a block of
// silence every 23 ms. A tap (the stream) keeps it running at the device's pace, sound or
// not: a stream that got nothing while the console is idle would be dropped by the server.
TEST_F(OutputDevices, ARestingDeviceSleepsUnlessATapTakesItsBlocks) {
    TBassAudioEngine engine(QStringLiteral("air"));
    BASS_SetDevice(static_cast<DWORD>(BASS_GetDevice()));
    ASSERT_TRUE(WaitUntil([] { return BASS_IsStarted() == BASS_ACTIVE_STALLED; }, 6000))
        << "the device never rested";
    const long long before = DeviceThreadSleeps();
    Pump(2000);
    const long long resting = DeviceThreadSleeps() - before;
    std::cout << "[ resting device thread: " << resting << " sleeps in 2 s ]\n";
    EXPECT_LT(resting, 20) << "a device thread running block after block sleeps hundreds of times";

    TTapCount count;
    ASSERT_TRUE(BASS_SetOutputTap(engine.LayerDevice(), &TTapCount::Tap, &count));
    EXPECT_EQ(BASS_IsStarted(), BASS_ACTIVE_PLAYING) << "a tap wakes the device";
    Pump(5000); // beyond the rest of a device without a playing stream
    const long long start = count.Frames.load();
    Pump(1000);
    const long long frames = count.Frames.load() - start;
    BASS_SetOutputTap(engine.LayerDevice(), nullptr, nullptr);
    EXPECT_EQ(BASS_IsStarted(), BASS_ACTIVE_PLAYING);
    EXPECT_GT(frames, Rate * 8 / 10) << "the tap got " << frames << " frames in a second";
}

// With nothing to play the device rests after a few seconds; Play starts it again and
// the sound arrives.
TEST_F(OutputDevices, AnIdleDeviceRestsAndPlayStartsItAgain) {
    const QString path = Folder + QStringLiteral("/tone.wav");
    ASSERT_TRUE(WriteRampWav(path, 440.0, Rate));
    TBassAudioEngine engine(QStringLiteral("air"));
    BASS_SetDevice(static_cast<DWORD>(BASS_GetDevice()));
    EXPECT_EQ(BASS_IsStarted(), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(WaitUntil([] { return BASS_IsStarted() == BASS_ACTIVE_STALLED; }, 6000))
        << "the device never rested";
    auto recording = Server->Record(QStringLiteral("air"), QStringLiteral("idle"));
    ASSERT_TRUE(recording->WaitForData());
    ASSERT_TRUE(engine.Open(path));
    ASSERT_TRUE(engine.Play());
    EXPECT_EQ(BASS_IsStarted(), BASS_ACTIVE_PLAYING);
    Pump(600);
    const std::vector<float> heard = recording->Stop();
    EXPECT_GT(Strength(heard, 440.0), 0.05);

    // Non-stop keeps it running.
    engine.Close();
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1);
    Pump(4000);
    EXPECT_EQ(BASS_IsStarted(), BASS_ACTIVE_PLAYING);
    BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 0);
}

} // namespace

namespace {

// With the lost device's retries stretched beyond the test, only the server's events can
// tell the loss and bring the device back.
class ServerEvents : public OutputDevices {
protected:
    void SetUp() override {
        qputenv("TREMLOW_DEVICE_RETRY_SECONDS", "3600");
        OutputDevices::SetUp();
    }
    void TearDown() override {
        OutputDevices::TearDown();
        qunsetenv("TREMLOW_DEVICE_RETRY_SECONDS");
    }
};

// The sink goes and comes back: the loss and the return are both told, from the server's
// own events, and the stream plays on into the returned sink.
TEST_F(ServerEvents, ASinkRemovedAndAddedAgainIsToldByTheEvents) {
    const QString path = Folder + QStringLiteral("/ramp.wav");
    ASSERT_TRUE(WriteRampWav(path, 440.0, Rate * 8));
    TBassAudioEngine engine(QStringLiteral("air"));
    std::vector<QString> told;
    engine.OnDeviceLost = [&](TAudioEngine*, const QString&) {
        told.emplace_back("lost");
    };
    engine.OnDeviceBack = [&](TAudioEngine*) {
        told.emplace_back("back");
    };
    ASSERT_TRUE(engine.Open(path));
    ASSERT_TRUE(engine.Play());
    Pump(300);

    ASSERT_TRUE(Server->UnloadSink(QStringLiteral("air")));
    ASSERT_TRUE(WaitUntil([&] { return told.size() == 1; }, 3000)) << "the loss was not told";
    EXPECT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_PAUSED_DEVICE));
    ASSERT_TRUE(Server->LoadSink(QStringLiteral("air")));
    auto after = Server->Record(QStringLiteral("air"), QStringLiteral("after"));
    ASSERT_TRUE(WaitUntil([&] { return told.size() == 2; }, 3000)) << "the return was not told";
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral("lost"), QStringLiteral("back")}));
    ASSERT_TRUE(after->WaitForData());
    Pump(500);
    EXPECT_GT(Strength(after->Stop(), 440.0), 0.05) << "the returned sink heard nothing";
}

// Play on a device that runs with nothing to play (a second after the last stop): the new
// sound takes the place of the silence queued at the server. A marker that another client
// sends to the sink only after Play has returned is heard after the sound's start, not
// before it as it would be behind the queued silence.
TEST_F(OutputDevices, PlayOnARunningDeviceIsHeardBeforeALaterMarker) {
    const QString mono = Folder + QStringLiteral("/mono.wav");
    const QString left = Folder + QStringLiteral("/left.wav");
    AudioFixtures::TSine sine;
    sine.Channels = 1;
    sine.Frames = Rate / 2;
    sine.Amplitude = 0.5;
    ASSERT_TRUE(AudioFixtures::WriteSineWav(mono, sine));
    ASSERT_TRUE(
        AudioFixtures::RunFfmpeg({QStringLiteral("-i"), mono, QStringLiteral("-af"),
                                  QStringLiteral("pan=stereo|c0=c0|c1=0*c0"),
                                  QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), left}));

    TBassAudioEngine engine(QStringLiteral("air"));
    BASS_SetDevice(static_cast<DWORD>(BASS_GetDevice()));
    // The marker's client: connected beforehand, it starts the moment its data comes.
    QProcess marker;
    marker.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--device=air"),
                  QStringLiteral("--format=float32le"), QStringLiteral("--channels=2"),
                  QStringLiteral("--rate=44100"), QStringLiteral("--latency-msec=10"),
                  QStringLiteral("--raw")});
    ASSERT_TRUE(marker.waitForStarted());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Server
                       ->Pactl({QStringLiteral("list"), QStringLiteral("short"),
                                QStringLiteral("sink-inputs")})
                       .split(u'\n', Qt::SkipEmptyParts)
                       .size() >= 2; // the engine's stream and the marker's
        },
        3000))
        << "the marker's client did not connect";
    // The device runs with silence, as after a stop a second ago.
    ASSERT_TRUE(engine.Open(left));
    ASSERT_TRUE(engine.Play());
    Pump(200);
    engine.Stop();
    Pump(1000);
    ASSERT_EQ(BASS_IsStarted(), static_cast<DWORD>(BASS_ACTIVE_PLAYING)) << "not running";
    auto recording = Server->Record(QStringLiteral("air"), QStringLiteral("order"));
    ASSERT_TRUE(recording->WaitForData());

    ASSERT_TRUE(engine.Open(left));
    ASSERT_TRUE(engine.Play());
    std::vector<float> mark(static_cast<std::size_t>(Rate / 10) * 2, 0.0f);
    for (std::size_t i = 1; i < mark.size(); i += 2)
        mark[i] = 0.5f;
    marker.write(reinterpret_cast<const char*>(mark.data()),
                 static_cast<qint64>(mark.size() * sizeof(float)));
    ASSERT_TRUE(marker.waitForBytesWritten());
    Pump(600);
    marker.closeWriteChannel();
    marker.waitForFinished(2000);
    const std::vector<float> heard = recording->Stop();
    std::size_t sound = heard.size();
    std::size_t mark0 = heard.size();
    for (std::size_t i = 0; i + 1 < heard.size(); i += 2) {
        if (sound == heard.size() && std::fabs(heard[i]) > 0.01f)
            sound = i / 2;
        if (mark0 == heard.size() && std::fabs(heard[i + 1]) > 0.01f)
            mark0 = i / 2;
    }
    ASSERT_LT(sound, heard.size()) << "the sound was not heard";
    ASSERT_LT(mark0, heard.size()) << "the marker was not heard";
    std::cout << "[ sound from frame " << sound << ", marker from frame " << mark0 << " ]\n";
    // Both start in the same block of the sink (a frame apart: the resampler's first
    // frame); behind the queued silence the sound would come about 2,200 frames late.
    EXPECT_LE(sound, mark0 + 64) << "the sound waited behind the silence queued before it";
}

// A file started from the end notice of the one before, as the console chains them: the
// new sound goes after the end of the last, which plays to its last frame, and over the
// silence queued behind it (no overlap, nothing cut).
TEST_F(OutputDevices, AFileStartedAtTheEndOfAnotherFollowsItWhole) {
    constexpr int Frames = Rate / 2;
    const QString first = Folder + QStringLiteral("/first.wav");
    const QString second = Folder + QStringLiteral("/second.wav");
    ASSERT_TRUE(WriteRampWav(first, 440.0, Frames));
    ASSERT_TRUE(WriteRampWav(second, 660.0, Frames));
    TBassAudioEngine engine(QStringLiteral("air"));
    auto recording = Server->Record(QStringLiteral("air"), QStringLiteral("chain"));
    ASSERT_TRUE(recording->WaitForData());
    int ends = 0;
    engine.OnEnd = [&](TAudioEngine*) {
        if (++ends == 1) {
            engine.Open(second);
            engine.Play();
        }
    };
    ASSERT_TRUE(engine.Open(first));
    ASSERT_TRUE(engine.Play());
    ASSERT_TRUE(WaitUntil([&] { return ends == 2; }, 5000));
    Pump(200);
    engine.OnEnd = nullptr;
    const std::vector<float> heard = recording->Stop();
    const std::vector<std::size_t> audible = Audible(heard);
    ASSERT_FALSE(audible.empty());
    // Each file's frames in the order heard: the ramp rises by one a frame, and falls back
    // to the start once, where the second file begins.
    std::size_t change = 0;
    for (std::size_t i = 1; i < audible.size(); ++i) {
        const double before = RampFrame(heard[2 * audible[i - 1] + 1], Frames);
        const double now = RampFrame(heard[2 * audible[i] + 1], Frames);
        if (now < before - Frames / 2) {
            ASSERT_EQ(change, 0u) << "the ramp fell back twice";
            change = i;
            continue;
        }
        ASSERT_NEAR(now - before, double(audible[i] - audible[i - 1]), 16.0)
            << "the sound jumped or overlapped at recorded frame " << audible[i];
    }
    ASSERT_GT(change, 0u) << "the second file was not heard after the first";
    EXPECT_GE(RampFrame(heard[2 * audible[change - 1] + 1], Frames), Frames - 16.0)
        << "the first file's end was cut";
    EXPECT_LE(RampFrame(heard[2 * audible[change] + 1], Frames), 16.0)
        << "the second file's start was lost";
    EXPECT_GE(RampFrame(heard[2 * audible.back() + 1], Frames), Frames - 16.0);
}

} // namespace
