// The air-chain guardian on the real engine and a private PulseAudio server: a file that
// goes silent is told once and skipped to the next, a quiet reading and a short pause are
// not silence, a file silent throughout with nothing after it ends the playing, and each
// fault gives one SILENCE line when told and one when sound is back.
#include "ConsoleFixture.h"

#include "AudioEngineBass.h"
#include "PulseServer.h"
#include "TestSupport.h"
#include "ToneAnalysis.h"
#include "TremlowLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <functional>
#include <iostream>

namespace {

constexpr int Rate = 44100;

// A 16-bit stereo WAV of seconds, both channels sample(t) at t seconds.
bool WriteWav(const QString& path, double seconds, const std::function<double(double)>& sample) {
    const int frames = static_cast<int>(seconds * Rate);
    QByteArray data;
    data.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<qint16>(std::lround(32767.0 * sample(double(i) / Rate)));
        data.append(reinterpret_cast<const char*>(&value), 2);
        data.append(reinterpret_cast<const char*>(&value), 2);
    }
    return TestSupport::WriteAll(path, ToneAnalysis::StereoWav(data));
}

double Tone(double t, double amplitude) {
    return amplitude * std::sin(2.0 * M_PI * 440.0 * t);
}

} // namespace

class GuardianPulseTest : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        Server = std::make_unique<TPulseServer>(Dir.filePath(QStringLiteral("pulse")));
        if (!Server->Running())
            FAIL() << "the test's sound server did not start: " << Server->Error().toStdString();
        Server->ApplyEnvironment();
        ASSERT_TRUE(Server->WaitForSink(QStringLiteral("air")));
        AudioEngineFactory = CreateBassEngine;
    }
    void TearDown() override {
        ConsoleFixture::TearDown();
        Server.reset();
        TPulseServer::RestoreEnvironment();
    }
    QString File(const QString& name, double seconds, const std::function<double(double)>& sample) {
        const QString path = Dir.filePath(name + QStringLiteral(".wav"));
        EXPECT_TRUE(WriteWav(path, seconds, sample));
        return path;
    }
    // The console on the air sink with a silence time of 2 s; fallback: the setting's.
    void Start(const QStringList& files, const QString& fallback = QString()) {
        CreateForm(QStringLiteral("Air Output=air"),
                   QStringLiteral("\r\n[Guardian]\r\nSilence Time=2\r\nSilence Level=-50\r\n"
                                  "Fallback=") +
                       fallback);
        ASSERT_NE(Core().Engine(), nullptr);
        ASSERT_NE(Core().Guardian(), nullptr);
        for (const QString& file : files)
            Core().CartList(csCart1).Add(file);
        Form->RefreshAll();
        EXPECT_FALSE(Core().Guardian()->Listening()) << "the idle air device may rest";
        Form->PlayCart(csCart1);
        ASSERT_EQ(Core().PlayState(), psPlaying);
        ASSERT_TRUE(Core().Guardian()->Listening());
    }
    QStringList Silences() const { return LogEvents().filter(QStringLiteral("  SILENCE  ")); }
    QString ErrorLog() const {
        return QString::fromUtf8(
            TestSupport::ReadAll(Core().Log().ErrorLogFileName(QDateTime::currentDateTime())));
    }

    std::unique_ptr<TPulseServer> Server;
};

// Long Reading sounds for 1 s and then is silent: after 2 s of silence the steps come in
// order (error log, SILENCE line, status, title, skipped notice, skip to Weather), and
// when Weather sounds the SILENCE line that ends the fault.
TEST_F(GuardianPulseTest, ASilentFileIsToldOnceSkippedAndTheSoundBackLogged) {
    const QString reading =
        File("Long Reading", 12.0, [](double t) { return t < 1.0 ? Tone(t, 0.5) : 0.0; });
    const QString weather = File("Weather", 6.0, [](double t) { return Tone(t, 0.5); });
    Start({reading, weather});
    QStringList statuses;
    QObject::connect(&Core(), &TPlayout::StatusChanged, &Core(),
                     [&](const QString& text) { statuses << text; });
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Core().Guardian()->InSilence(); }, 6000));
    std::cout << "[ silence told " << timer.elapsed() - 1000 << " ms after the file went silent"
              << " (silence time 2000 ms, plus the device's latency) ]\n";
    EXPECT_TRUE(statuses.contains(QStringLiteral("Silence on air for 2 seconds")))
        << statuses.join('\n').toStdString();
    EXPECT_EQ(Core().SkippedNoticeText(),
              QStringLiteral("SKIPPED: Long Reading  -  silent for 2 seconds   (Escape or click "
                             "to clear)"));
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(FileTitle(Core().Engine()->FileName()), QStringLiteral("Weather"));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tremlow - SILENCE: Weather"));
    EXPECT_TRUE(ErrorLog().contains(QStringLiteral("Silence watch: the air output below -50 dBFS "
                                                   "since ")))
        << ErrorLog().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !Core().Guardian()->InSilence(); }, 3000));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tremlow - ON AIR: Weather"));
    const QStringList lines = Silences();
    ASSERT_EQ(lines.size(), 2) << LogEvents().join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("  SILENCE  on air for 2 s"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("  SILENCE  ended after ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" s, skipped to Weather")))
        << lines[1].toStdString();
    const QStringList events = LogEvents();
    const qsizetype skip =
        events.indexOf(events.filter(QStringLiteral("  SKIP     Cart 1")).value(0));
    EXPECT_GE(skip, 0) << events.join('\n').toStdString();
    EXPECT_LT(events.indexOf(lines[0]), skip) << "told before the skip";
    EXPECT_EQ(Core().GuardianCounts().Silences, 1);
    EXPECT_GE(Core().GuardianCounts().LongestSilence, 1.5);

    // The night report counts it, keeps it in the log and starts again.
    const QString report = Core().NightReport(false);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Since "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral(": 1 silence, longest "))) << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("; no other faults."))) << report.toStdString();
    EXPECT_TRUE(LogEvents().contains(QStringLiteral("  REPORT   ") + report));
    EXPECT_EQ(Core().GuardianCounts().Silences, 0);
}

// A quiet reading (peaks near -42 dBFS, about -45 LUFS) and a pause of 1 s within a file
// are not silence.
TEST_F(GuardianPulseTest, AQuietReadingAndAShortPauseAreNotSilence) {
    const QString quiet = File("Quiet Reading", 2.6, [](double t) { return Tone(t, 0.008); });
    const QString pause =
        File("Pause", 2.6, [](double t) { return t > 1.0 && t < 2.0 ? 0.0 : Tone(t, 0.5); });
    Start({quiet, pause});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Core().PlayState() == psIdle; }, 12000));
    EXPECT_TRUE(Silences().isEmpty()) << LogEvents().join('\n').toStdString();
    EXPECT_EQ(Core().GuardianCounts().Silences, 0);
    EXPECT_TRUE(Core().SkippedNoticeText().isEmpty());
}

// A file silent throughout with nothing after it: skipped after 2 s, and the playing ends;
// the fault ends with it.
TEST_F(GuardianPulseTest, ASilentFileWithNothingAfterItEndsThePlaying) {
    Start({File("Blank", 10.0, [](double) { return 0.0; })});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Core().PlayState() == psIdle; }, 6000));
    const QStringList lines = Silences();
    ASSERT_EQ(lines.size(), 2) << LogEvents().join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("  SILENCE  on air for 2 s"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" s, nothing on air"))) << lines[1].toStdString();
    EXPECT_EQ(Core().GuardianCounts().Silences, 1);
    QTest::qWait(300);
    EXPECT_EQ(Silences().size(), 2) << "the idle console is not watched";
}

// Two silent files: the first is skipped, and when the silence goes on the fallback folder
// takes the air; its sound ends the fault, and a play key takes the air from it.
TEST_F(GuardianPulseTest, ASilenceThatGoesOnPutsTheFallbackOnAir) {
    const QString folder = Dir.filePath(QStringLiteral("Night Music"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        WriteWav(folder + QStringLiteral("/Tone.wav"), 3.0, [](double t) { return Tone(t, 0.5); }));
    Start({File("Blank", 10.0, [](double) { return 0.0; }),
           File("Blank Too", 10.0, [](double) { return 0.0; })},
          folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Core().FallbackOnAir(); }, 8000))
        << LogEvents().join('\n').toStdString();
    EXPECT_EQ(Core().StatusText(), QStringLiteral("Fallback on air: Night Music"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Core().Guardian()->InSilence(); }, 3000));
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Tremlow - ON AIR: Fallback Tone"));
    const QStringList lines = Silences();
    ASSERT_EQ(lines.size(), 2) << LogEvents().join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("  SILENCE  on air for 2 s"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" s, fallback Night Music")))
        << lines[1].toStdString();
    EXPECT_EQ(LogEvents().filter(QStringLiteral("  FALLBACK Night Music")).size(), 1);
    // A play key takes the air from it, and Stop ends what plays.
    Form->PlayCart(csCart1);
    EXPECT_FALSE(Core().FallbackOnAir());
    EXPECT_EQ(Core().PlayState(), psPlaying);
    EXPECT_EQ(Core().OnAirSlot(), csCart1);
    EXPECT_TRUE(FileTitle(Core().Engine()->FileName()).startsWith(QStringLiteral("Blank")));
    Core().StopPlayback();
    EXPECT_EQ(Core().PlayState(), psIdle);
    EXPECT_EQ(Silences().size(), 2);
}
