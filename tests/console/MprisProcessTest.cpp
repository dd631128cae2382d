// The real Tremlow program driven from the desktop: playerctl on a session bus of the
// test's own starts, pauses, resumes, skips and stops the Rotaplay cart and reads what is
// on air; without a session bus the console starts as ever, with no box.
//
// The program, its plug-ins and its Tremlow.ini are in a temporary folder, with a
// runtime folder of its own and SDL2's disk driver as the sound card. What it did is read
// from its play log and its status line (through the accessibility bridge).
#include "AudioFixtures.h"
#include "CommonUtils.h"
#include "LayoutFile.h"
#include "PrivateBus.h"
#include "ProgramLog.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowTypes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

QStringList Lines(const QString& fileName) {
    return QString::fromUtf8(TestSupport::ReadAll(fileName)).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class MprisProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Program = Dir.filePath(QStringLiteral("station"));
        Runtime = Dir.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(Program));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(Runtime).constData(), 0700), 0);
        ASSERT_EQ(TestSupport::PlaceProgram("Tremlow", Program), "");
        ASSERT_TRUE(TestSupport::WriteAll(QDir(Program).filePath("Tremlow.ini"),
                                          "[Options]\r\nLogging=1\r\n"));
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

    // The Rotaplay cart as the last run left it: one group of the files, idle.
    void SaveRotaplayLayout(const QStringList& files) {
        TRplFile playlist;
        TRplGroup* group = playlist.AddGroup();
        for (const QString& file : files)
            group->Add(file);
        const QString playlistFile = Dir.filePath("show.rpl");
        ASSERT_TRUE(playlist.SaveToFile(playlistFile)) << playlist.LastError().toStdString();
        TTremlowLayout layout;
        layout.RotaplayFile = playlistFile;
        layout.GroupNumber = 1;
        for (const QString& file : files)
            layout.Cart(csRotaplay).Add(file);
        layout.ActiveCart = csRotaplay;
        layout.TimeStamp = QDateTime::currentDateTime();
        const QString autosave = QDir(Program).filePath(QStringLiteral("~AUTOSAV.LYT"));
        QString error;
        ASSERT_TRUE(SaveStringsSafely(layout.ToLines(autosave), autosave, error))
            << error.toStdString();
    }

    // Starts the program with env's session bus settings.
    void Start(QProcessEnvironment env) {
        Console = std::make_unique<QProcess>();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", TestSupport::HelperProgram("a11y"));
        env.insert("STATUS_PROBE_FILE", Dir.filePath("console.status"));
        env.insert("MESSAGE_PROBE_FILE", Dir.filePath("console.boxes"));
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", Dir.filePath("console.raw"));
        env.insert("XDG_RUNTIME_DIR", Runtime);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        Console->setProcessEnvironment(env);
        Console->setProgram(QDir(Program).filePath("Tremlow"));
        Console->setStandardOutputFile(QProcess::nullDevice());
        Console->setStandardErrorFile(Dir.filePath("console.err"));
        Console->start();
        ASSERT_TRUE(Console->waitForStarted(10000));
    }

    // The status line once the start has settled on one.
    QString SettledStatus() const {
        QString last;
        WaitWithEvents(
            [&] {
                const QStringList shown = Lines(Dir.filePath("console.status"));
                last = shown.isEmpty() ? QString() : shown.last();
                return last.startsWith("Ready");
            },
            20000);
        return last;
    }
    QStringList Boxes() const { return Lines(Dir.filePath("console.boxes")); }

    // Closes the console as a shutdown does; true when it ended cleanly.
    bool CloseConsole() {
        if (::kill(static_cast<pid_t>(Console->processId()), SIGTERM) != 0)
            return false;
        return Console->waitForFinished(15000) && Console->exitStatus() == QProcess::NormalExit &&
               Console->exitCode() == 0;
    }

    QStringList EventsOfThisRun() const {
        return ProgramLog::AfterLastStart(ProgramLog::Events(Program));
    }

    QTemporaryDir Dir;
    QString Program;
    QString Runtime;
    std::unique_ptr<QProcess> Console;
};

// playerctl's commands are the console's keys, with the play log's lines: play starts the
// Rotaplay cart, pause and play pause and resume, next skips to the next file, stop stops;
// the status, the metadata and the position follow.
TEST_F(MprisProcessTest, PlayerctlDrivesTheRunningConsole) {
    AudioFixtures::TSine sine;
    sine.Frames = 30 * 44100;
    sine.Amplitude = 0.2;
    const QString one = Dir.filePath("one.wav");
    const QString two = Dir.filePath("two.wav");
    ASSERT_TRUE(AudioFixtures::WriteSineWav(one, sine));
    ASSERT_TRUE(AudioFixtures::WriteSineWav(two, sine));
    SaveRotaplayLayout({one, two});
    TPrivateBus bus;
    ASSERT_TRUE(bus.Start(Dir.path())) << bus.Error().toStdString();
    Start(bus.Environment());
    ASSERT_EQ(SettledStatus(), "Ready - last layout restored");
    ASSERT_EQ(bus.Playerctl({"status"}), "Stopped");

    const QString play1 = "  PLAY     Rotaplay  Group 1, file 1 of 2  " + one;
    const QString play2 = "  PLAY     Rotaplay  Group 1, file 2 of 2  " + two;
    struct TStep {
        QStringList Command;
        QStringList NewLinesStartWith;
        QString Status;
        QString Title;
    };
    const TStep steps[] = {
        {{"play"}, {play1}, "Playing", "one"},
        {{"pause"}, {"  PAUSE    Rotaplay  at 0:"}, "Paused", "one"},
        {{"play"}, {"  RESUME   Rotaplay  at 0:"}, "Playing", "one"},
        {{"next"}, {"  SKIP     Rotaplay  played 0:", play2}, "Playing", "two"},
        {{"stop"}, {"  STOP     Rotaplay  played 0:"}, "Stopped", ""},
    };
    qsizetype seen = EventsOfThisRun().size(); // the playlist's LOAD
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Command.join(' ').toStdString());
        int exitCode = -1;
        bus.Playerctl(step.Command, &exitCode);
        EXPECT_EQ(exitCode, 0);
        const QStringList events = EventsOfThisRun();
        ASSERT_EQ(events.size(), seen + step.NewLinesStartWith.size())
            << events.join("\n").toStdString();
        for (const QString& start : step.NewLinesStartWith)
            EXPECT_TRUE(events[seen++].startsWith(start)) << events.join("\n").toStdString();
        EXPECT_EQ(bus.Playerctl({"status"}), step.Status);
        EXPECT_EQ(bus.Playerctl({"metadata", "title"}), step.Title);
        if (step.Status == "Playing") {
            EXPECT_EQ(bus.Playerctl({"metadata", "mpris:length"}), "30000000");
            EXPECT_EQ(bus.Playerctl({"metadata", "album"}), "Rotaplay");
        }
    }

    // The position follows the engine: it moves on while the file plays.
    bus.Playerctl({"play"});
    const double before = bus.Playerctl({"position"}).toDouble();
    ASSERT_TRUE(WaitWithEvents([&] {
        return bus.Playerctl({"position"}).toDouble() > before + 0.5;
    })) << "the position stays at "
        << before;

    ASSERT_TRUE(CloseConsole());
    EXPECT_TRUE(Boxes().isEmpty());
}

// No session bus, or one that is gone: the console starts and runs as ever, with no
// box and nothing in its log about it.
TEST_F(MprisProcessTest, WithoutASessionBusTheConsoleRunsAsEver) {
    const QString goneBus = "unix:path=" + Dir.filePath("no-bus-here");
    const QString cases[] = {QString(), goneBus};
    for (const QString& address : cases) {
        SCOPED_TRACE(address.isEmpty() ? "no address" : address.toStdString());
        QFile::remove(Dir.filePath("console.status"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!address.isEmpty())
            env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        Start(env);
        EXPECT_TRUE(SettledStatus().startsWith("Ready")); // the second restores the first's layout
        EXPECT_EQ(Console->state(), QProcess::Running);
        ASSERT_TRUE(CloseConsole());
        EXPECT_TRUE(Boxes().isEmpty());
        EXPECT_EQ(EventsOfThisRun(), QStringList({"  EXIT     Tremlow closed"}));
    }
}
