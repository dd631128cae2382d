// The real program without a window (Tremlow --headless) on a session bus of the test's
// own, with no display and, at its start, no sound server at all: it says NO SOUND, plays
// once a sound server comes up, is driven by playerctl, and closes at SIGTERM with its EXIT
// line and its autosave file. The windowed program without a sound server opens with NO
// SOUND instead of a box, and closes at SIGTERM the same way.
#include "AudioFixtures.h"
#include "CommonUtils.h"
#include "LayoutFile.h"
#include "PrivateBus.h"
#include "ProgramLog.h"
#include "PulseServer.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowTypes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <sys/stat.h>

class HeadlessProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Program = Dir.filePath(QStringLiteral("station"));
        Runtime = Dir.filePath(QStringLiteral("runtime"));
        Pulse = Dir.filePath(QStringLiteral("pulse"));
        ASSERT_TRUE(QDir().mkpath(Program));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        ASSERT_TRUE(QDir().mkpath(Pulse));
        ASSERT_EQ(::chmod(QFile::encodeName(Runtime).constData(), 0700), 0);
        ASSERT_EQ(TestSupport::PlaceProgram("Tremlow", Program), "");
        ASSERT_TRUE(TestSupport::WriteAll(QDir(Program).filePath("Tremlow.ini"),
                                          "[Options]\r\nLogging=1\r\nAutoResume=1\r\n"));
    }

    void TearDown() override {
        if (Console && Console->state() != QProcess::NotRunning) {
            Console->kill();
            Console->waitForFinished(5000);
        }
        if (HasFailure())
            std::cerr << "console's errors:\n"
                      << TestSupport::ReadAll(Dir.filePath("console.err")).toStdString() << "\n";
    }

    // The Rotaplay cart as the last run left it: one group of file, idle.
    void SaveRotaplayLayout(const QString& file) {
        TRplFile playlist;
        playlist.AddGroup()->Add(file);
        const QString playlistFile = Dir.filePath("show.rpl");
        ASSERT_TRUE(playlist.SaveToFile(playlistFile)) << playlist.LastError().toStdString();
        TTremlowLayout layout;
        layout.RotaplayFile = playlistFile;
        layout.GroupNumber = 1;
        layout.Cart(csRotaplay).Add(file);
        layout.ActiveCart = csRotaplay;
        layout.TimeStamp = QDateTime::currentDateTime();
        QString error;
        ASSERT_TRUE(SaveStringsSafely(layout.ToLines(Autosave()), Autosave(), error))
            << error.toStdString();
    }

    QStringList Lines(const QString& name) const {
        return QString::fromUtf8(TestSupport::ReadAll(Dir.filePath(name)))
            .split('\n', Qt::SkipEmptyParts);
    }

    QString Autosave() const { return QDir(Program).filePath(QStringLiteral("~AUTOSAV.LYT")); }

    // Starts the program with arguments, no display, and SDL2 pointed at a PulseAudio
    // server in the test's folder that is not there yet.
    void Start(QProcessEnvironment env, const QStringList& arguments) {
        Console = std::make_unique<QProcess>();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("SDL_AUDIODRIVER", "pulseaudio");
        env.insert("PULSE_SERVER", "unix:" + Pulse + "/pulse.sock");
        env.insert("XDG_RUNTIME_DIR", Runtime);
        Console->setProcessEnvironment(env);
        Console->setProgram(QDir(Program).filePath("Tremlow"));
        Console->setArguments(arguments);
        Console->setStandardOutputFile(QProcess::nullDevice());
        Console->setStandardErrorFile(Dir.filePath("console.err"));
        Console->start();
        ASSERT_TRUE(Console->waitForStarted(10000));
    }

    QStringList EventsOfThisRun() const {
        return ProgramLog::AfterLastStart(ProgramLog::Events(Program));
    }
    // Waits until a line of this run's log starts with start.
    bool WaitForEvent(const QString& start, int ms = 10000) const {
        return WaitWithEvents(
            [&] {
                const QStringList events = EventsOfThisRun();
                return std::any_of(events.begin(), events.end(),
                                   [&](const QString& e) { return e.startsWith(start); });
            },
            ms);
    }

    // Sends SIGTERM; true when the program then ended cleanly.
    bool Terminate() {
        if (::kill(static_cast<pid_t>(Console->processId()), SIGTERM) != 0)
            return false;
        return Console->waitForFinished(15000) && Console->exitStatus() == QProcess::NormalExit &&
               Console->exitCode() == 0;
    }

    QTemporaryDir Dir;
    QString Program;
    QString Runtime;
    QString Pulse;
    std::unique_ptr<QProcess> Console;
};

TEST_F(HeadlessProcessTest, StartsWithoutSoundPlaysOnceAServerComesAndClosesAtSigterm) {
    AudioFixtures::TSine sine;
    sine.Frames = 30 * 44100;
    sine.Amplitude = 0.2;
    const QString tone = Dir.filePath("tone.wav");
    ASSERT_TRUE(AudioFixtures::WriteSineWav(tone, sine));
    SaveRotaplayLayout(tone);
    TPrivateBus bus;
    ASSERT_TRUE(bus.Start(Dir.path())) << bus.Error().toStdString();

    QElapsedTimer started;
    started.start();
    Start(bus.Environment(), {"--headless"});
    ASSERT_TRUE(WaitForEvent("  ERROR    NO SOUND: ", 2000))
        << EventsOfThisRun().join("\n").toStdString();
    EXPECT_LT(started.elapsed(), 2000);
    // The restore at start-up ran as with the window, and the status still says why it
    // cannot play.
    ASSERT_TRUE(WaitForEvent("  LOAD     Rotaplay file "));
    ASSERT_TRUE(WaitWithEvents([&] { return bus.Playerctl({"status"}) == "Stopped"; }));
    EXPECT_TRUE(WaitWithEvents([&] {
        return TestSupport::ReadAll(Dir.filePath("console.err"))
            .trimmed()
            .endsWith("Tremlow: NO SOUND: Audio initialisation failed: No usable audio driver");
    }));

    // The sound server comes up: within a second or so the console plays to it.
    TPulseServer server(Pulse);
    ASSERT_TRUE(server.Running()) << server.Error().toStdString();
    ASSERT_TRUE(server.LoadSink("air"));
    ASSERT_TRUE(WaitForEvent("  ERROR    Sound found: playing to output device"))
        << EventsOfThisRun().join("\n").toStdString();
    const auto recording = server.Record("air", "air");
    ASSERT_NE(recording, nullptr);

    int exitCode = -1;
    bus.Playerctl({"play"}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(WaitForEvent("  PLAY     Rotaplay  Group 1, file 1 of 1  " + tone));
    EXPECT_EQ(bus.Playerctl({"status"}), "Playing");
    ASSERT_TRUE(recording->WaitForData());
    RunEventsFor(600);
    const std::vector<float> heard = recording->Stop();
    float peak = 0.0f;
    for (float s : heard)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f) << heard.size() << " samples heard";

    ASSERT_TRUE(Terminate());
    const QStringList events = EventsOfThisRun();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().startsWith("  EXIT ")) << events.join("\n").toStdString();
    // The close sequence saved what was on air for AutoResume.
    TTremlowLayout saved;
    ASSERT_TRUE(saved.LoadFromFile(Autosave()));
    EXPECT_EQ(saved.Cart(csRotaplay).Count(), 1);
}

TEST_F(HeadlessProcessTest, TheWindowWithoutASoundServerSaysNoSoundAndClosesAtSigterm) {
    AudioFixtures::TSine sine;
    sine.Frames = 5 * 44100;
    const QString tone = Dir.filePath("tone.wav");
    ASSERT_TRUE(AudioFixtures::WriteSineWav(tone, sine));
    SaveRotaplayLayout(tone);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The window offscreen, read through the accessibility bridge; no session bus.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_PLUGIN_PATH", TestSupport::HelperProgram("a11y"));
    env.insert("STATUS_PROBE_FILE", Dir.filePath("console.status"));
    env.insert("MESSAGE_PROBE_FILE", Dir.filePath("console.boxes"));
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Dir.filePath("no-bus-here"));
    Start(env, {});
    ASSERT_TRUE(WaitForEvent("  LOAD     Rotaplay file "))
        << EventsOfThisRun().join("\n").toStdString();
    const QString noSound = "NO SOUND: Audio initialisation failed: No usable audio driver";
    EXPECT_TRUE(WaitWithEvents([&] {
        const QStringList shown = Lines("console.status");
        return !shown.isEmpty() && shown.last() == noSound;
    })) << Lines("console.status").join("\n").toStdString();
    EXPECT_TRUE(Lines("console.boxes").isEmpty())
        << Lines("console.boxes").join("\n").toStdString();

    ASSERT_TRUE(Terminate());
    const QStringList events = EventsOfThisRun();
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.first().startsWith("  ERROR    NO SOUND: "))
        << events.join("\n").toStdString();
    EXPECT_TRUE(events.last().startsWith("  EXIT ")) << events.join("\n").toStdString();
    TTremlowLayout saved;
    ASSERT_TRUE(saved.LoadFromFile(Autosave()));
    EXPECT_EQ(saved.Cart(csRotaplay).Count(), 1);
}

// A second console on the same data folder shows its "already running" box and waits for
// the operator; SIGTERM ends it cleanly while the box is open.
TEST_F(HeadlessProcessTest, SigtermEndsTheStartWhileItsBoxIsOpen) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Dir.filePath("no-bus-here"));
    Start(env, {"--headless"});
    ASSERT_TRUE(WaitForEvent("  ERROR    NO SOUND: "));
    std::unique_ptr<QProcess> first = std::move(Console);

    env.insert("QT_QPA_PLATFORM", "offscreen");
    Start(env, {});
    // The box holds the second start; it does not end by itself.
    EXPECT_FALSE(Console->waitForFinished(1500));
    EXPECT_TRUE(Terminate()) << "exit status " << Console->exitStatus() << ", code "
                             << Console->exitCode();

    Console = std::move(first);
    ASSERT_TRUE(Terminate());
    EXPECT_TRUE(EventsOfThisRun().last().startsWith("  EXIT "));
}
