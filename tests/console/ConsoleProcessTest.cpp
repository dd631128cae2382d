// The real Tremlow program as a station runs it: one console per data folder, however
// many times it is started, also when one was killed; and the close at a shutdown, a
// logout or Ctrl+C (SIGTERM, SIGHUP, SIGINT), on air and idle.
//
// Each test has the program, its plug-ins and its own Tremlow.ini in a temporary folder,
// with a runtime folder of its own. What the programs did is read from what they leave:
// the play log, the settings and autosave files, the status line and the message boxes
// (read through an accessibility bridge, as a screen reader reads them; the bridge
// answers each box with its default button).
#include "AudioFixtures.h"
#include "CommonUtils.h"
#include "LayoutFile.h"
#include "ProgramLog.h"
#include "RplFile.h"
#include "TestSupport.h"
#include "TremlowSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

const QString RaisedText =
    QStringLiteral("Tremlow is already running. Its window has been brought to the front.");

bool WaitFor(const std::function<bool()>& check, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (check())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
        QCoreApplication::processEvents(); // lets QProcess see its process end
    }
}

QStringList Lines(const QString& fileName) {
    return QString::fromUtf8(TestSupport::ReadAll(fileName)).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class ConsoleProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Program = Dir.filePath(QStringLiteral("station"));
        Runtime = Dir.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(Program));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        ASSERT_EQ(::chmod(QFile::encodeName(Runtime).constData(), 0700), 0);
        Ini = QDir(Program).filePath(QStringLiteral("Tremlow.ini"));
        Autosave = QDir(Program).filePath(QStringLiteral("~AUTOSAV.LYT"));
        ASSERT_EQ(TestSupport::PlaceProgram("Tremlow", Program), "");
        ASSERT_TRUE(TestSupport::WriteAll(Ini, "[Options]\r\nLogging=1\r\n"));
    }

    void TearDown() override {
        for (auto& [name, process] : Runs)
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        if (HasFailure())
            for (const QString& err : QDir(Dir.path()).entryList({"*.err"}))
                std::cerr << err.toStdString() << ":\n"
                          << TestSupport::ReadAll(Dir.filePath(err)).toStdString() << "\n";
    }

    // Starts the program; run names its status, box, output and error files.
    QProcess& Start(const QString& run) {
        auto& process = Runs[run];
        process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", TestSupport::HelperProgram("a11y"));
        env.insert("STATUS_PROBE_FILE", Dir.filePath(run + ".status"));
        env.insert("MESSAGE_PROBE_FILE", Dir.filePath(run + ".boxes"));
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", Output(run));
        env.insert("XDG_RUNTIME_DIR", Runtime);
        process->setProcessEnvironment(env);
        process->setProgram(QDir(Program).filePath("Tremlow"));
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(Dir.filePath(run + ".err"));
        process->start();
        EXPECT_TRUE(process->waitForStarted(10000));
        return *process;
    }

    QString Output(const QString& run) const { return Dir.filePath(run + ".raw"); }
    QStringList Statuses(const QString& run) const { return Lines(Dir.filePath(run + ".status")); }
    QStringList Boxes(const QString& run) const { return Lines(Dir.filePath(run + ".boxes")); }

    // The last status line once the start has settled on one.
    QString FinalStatus(const QString& run) const {
        QString last;
        WaitFor(
            [&] {
                const QStringList shown = Statuses(run);
                last = shown.isEmpty() ? QString() : shown.last();
                return !last.isEmpty() && !last.startsWith("Restoring") &&
                       !last.startsWith("Reading lengths") && !last.startsWith("Loaded ") &&
                       !last.startsWith("Playing ");
            },
            20000);
        return last;
    }

    // Waits for a run to end by itself; true when it ended normally with exit code 0.
    ::testing::AssertionResult EndsCleanly(const QString& run, int timeoutMs = 15000) {
        QProcess& process = *Runs.at(run);
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
            return ::testing::AssertionFailure() << run.toStdString() << " is still running";
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return ::testing::AssertionFailure()
                   << run.toStdString() << " ended with status " << process.exitStatus()
                   << ", code " << process.exitCode();
        return ::testing::AssertionSuccess();
    }

    void Signal(const QString& run, int signal) {
        ASSERT_EQ(::kill(static_cast<pid_t>(Runs.at(run)->processId()), signal), 0);
    }

    // The play log of today, without the time stamps.
    QStringList LogEvents() const { return ProgramLog::Events(Program); }
    qsizetype StartLines() const {
        return LogEvents().filter(QRegularExpression("^  START ")).size();
    }
    // The events after the last start.
    QStringList EventsOfThisRun() const { return ProgramLog::AfterLastStart(LogEvents()); }

    // Every file under the program folder with its size, time and contents.
    std::map<QString, QByteArray> Snapshot() const {
        std::map<QString, QByteArray> files;
        QDirIterator it(Program, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            files[path] =
                QByteArray::number(info.size()) + ' ' +
                QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' ' +
                QCryptographicHash::hash(TestSupport::ReadAll(path), QCryptographicHash::Md5)
                    .toHex();
        }
        return files;
    }

    QStringList Sockets() const {
        return QDir(Runtime).entryList({"TremlowConsole-*"}, QDir::System | QDir::Files);
    }

    QTemporaryDir Dir;
    QString Program;
    QString Runtime;
    QString Ini;
    QString Autosave;
    std::map<QString, std::unique_ptr<QProcess>> Runs;
};

// A second start while a console runs: it says so in a box, the running window comes to
// the front, and it ends without touching a file of the station (no log line, no
// settings, no autosave, no sound).
TEST_F(ConsoleProcessTest, ASecondStartRaisesTheRunningConsoleAndTouchesNothing) {
    Start("first");
    ASSERT_EQ(FinalStatus("first"), "Ready");
    const auto before = Snapshot();
    const QStringList eventsBefore = LogEvents();
    ASSERT_EQ(eventsBefore, QStringList({"  START    Tremlow 2.0 started"}));

    Start("second");
    ASSERT_TRUE(EndsCleanly("second"));
    EXPECT_EQ(Boxes("second"), QStringList({RaisedText}));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(Output("second"))) << "the second start opened the audio";
    EXPECT_TRUE(Statuses("second").isEmpty()) << "the second start showed a window";
    EXPECT_EQ(Runs.at("first")->state(), QProcess::Running);

    Signal("first", SIGTERM);
    ASSERT_TRUE(EndsCleanly("first"));
    EXPECT_TRUE(Sockets().isEmpty()) << "the console takes its socket with it";
}

// A console killed with SIGKILL leaves its socket file but no lock: the next start is
// the console, and the one after it finds that one.
TEST_F(ConsoleProcessTest, AKilledConsoleNeverBlocksTheNextStart) {
    Start("killed");
    ASSERT_EQ(FinalStatus("killed"), "Ready");
    Runs.at("killed")->kill();
    ASSERT_TRUE(Runs.at("killed")->waitForFinished(10000));
    ASSERT_EQ(Sockets().size(), 1) << "the killed console's socket is left";

    Start("next");
    EXPECT_EQ(FinalStatus("next"), "Ready");
    EXPECT_TRUE(Boxes("next").isEmpty());
    EXPECT_EQ(StartLines(), 2);

    Start("third");
    ASSERT_TRUE(EndsCleanly("third"));
    EXPECT_EQ(Boxes("third"), QStringList({RaisedText}));
    EXPECT_EQ(StartLines(), 2);
    EXPECT_EQ(Runs.at("next")->state(), QProcess::Running);
    Signal("next", SIGTERM);
    EXPECT_TRUE(EndsCleanly("next"));
}

// Starts that ask for the window and hang up before the answer (a start killed while it
// waits): the console's answer goes to a closed socket and the console runs on, and the
// next start still finds it.
TEST_F(ConsoleProcessTest, StartsThatHangUpBeforeTheAnswerLeaveTheConsoleRunning) {
    Start("first");
    ASSERT_EQ(FinalStatus("first"), "Ready");
    ASSERT_EQ(Sockets().size(), 1);
    const QString socketName = QDir(Runtime).filePath(Sockets().first());
    for (int i = 0; i < 20; ++i) {
        QLocalSocket socket;
        socket.connectToServer(socketName);
        ASSERT_TRUE(socket.waitForConnected(2000)) << i;
        socket.write("raise\n");
        ASSERT_TRUE(socket.waitForBytesWritten(2000));
        socket.abort();
    }
    WaitFor([] { return false; }, 500);
    ASSERT_EQ(Runs.at("first")->state(), QProcess::Running)
        << "the console ended: code " << Runs.at("first")->exitCode();
    Start("second");
    ASSERT_TRUE(EndsCleanly("second"));
    EXPECT_EQ(Boxes("second"), QStringList({RaisedText}));
    Signal("first", SIGTERM);
    EXPECT_TRUE(EndsCleanly("first"));
}

// Three starts at once: exactly one becomes the console; the others say it runs.
TEST_F(ConsoleProcessTest, OfStartsAtOnceExactlyOneRuns) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const qsizetype startsBefore = StartLines();
        QStringList runs;
        for (int i = 0; i < 3; ++i)
            runs << QStringLiteral("r%1-%2").arg(round).arg(i);
        for (const QString& run : runs)
            Start(run);
        QStringList running;
        ASSERT_TRUE(WaitFor(
            [&] {
                running.clear();
                for (const QString& run : runs)
                    if (Runs.at(run)->state() != QProcess::NotRunning)
                        running << run;
                return running.size() <= 1;
            },
            20000));
        ASSERT_EQ(running.size(), 1);
        EXPECT_TRUE(FinalStatus(running[0]).startsWith("Ready"));
        EXPECT_EQ(StartLines(), startsBefore + 1);
        for (const QString& run : runs) {
            if (run == running[0])
                continue;
            EXPECT_TRUE(EndsCleanly(run));
            const QStringList boxes = Boxes(run);
            ASSERT_EQ(boxes.size(), 1) << run.toStdString();
            EXPECT_TRUE(boxes[0].startsWith("Tremlow is already running."))
                << boxes[0].toStdString();
        }
        Signal(running[0], SIGTERM);
        ASSERT_TRUE(EndsCleanly(running[0]));
    }
}

namespace {

struct TSignalCase {
    int Signal;
    const char* Name;
    bool OnAir;
};

} // namespace

// Each signal, on air and idle, runs the console's close sequence without a question:
// STOP while on air, the changed settings saved, the autosave of a clean exit, EXIT;
// the next start does not resume.
TEST_F(ConsoleProcessTest, EachShutdownSignalClosesTheConsoleAsItsWindowWould) {
    const QString audio = Dir.filePath("tone.wav");
    AudioFixtures::TSine sine;
    sine.Frames = 30 * 44100;
    sine.Amplitude = 0.3;
    ASSERT_TRUE(AudioFixtures::WriteSineWav(audio, sine));
    TRplFile playlist;
    playlist.AddGroup()->Add(audio);
    const QString playlistFile = Dir.filePath("show.rpl");
    ASSERT_TRUE(playlist.SaveToFile(playlistFile)) << playlist.LastError().toStdString();

    const TSignalCase cases[] = {{SIGTERM, "SIGTERM", true}, {SIGINT, "SIGINT", true},
                                 {SIGHUP, "SIGHUP", true},   {SIGTERM, "SIGTERM", false},
                                 {SIGINT, "SIGINT", false},  {SIGHUP, "SIGHUP", false}};
    for (const TSignalCase& c : cases) {
        const QString run = QStringLiteral("%1-%2").arg(c.Name, c.OnAir ? "onair" : "idle");
        SCOPED_TRACE(run.toStdString());
        // Auto sequence is off in the settings and on in the autosave: the restore turns
        // it on, a change the close must save.
        ASSERT_TRUE(TestSupport::WriteAll(Ini, "[Options]\r\nLogging=1\r\nAutoSequence=0\r\n"
                                               "[AutoRecover]\r\nAutoResume=1\r\n"
                                               "Save Interval=1\r\nIgnore Time=0\r\n"
                                               "DownTooLong=1\r\n"));
        TTremlowLayout layout;
        layout.RotaplayFile = playlistFile;
        layout.GroupNumber = 1;
        layout.Cart(csRotaplay).Add(audio);
        layout.AutoSequence = true;
        layout.IsPlaying = c.OnAir;
        layout.ActiveCart = csRotaplay;
        layout.ActiveFile = 0;
        layout.FilePosition = 1.0;
        layout.TimeStamp = QDateTime::currentDateTime();
        QString error;
        ASSERT_TRUE(SaveStringsSafely(layout.ToLines(Autosave), Autosave, error));

        Start(run);
        const QString status = FinalStatus(run);
        if (c.OnAir)
            ASSERT_TRUE(status.startsWith("Resumed: ")) << status.toStdString();
        else
            ASSERT_EQ(status, "Ready - last layout restored");
        Signal(run, c.Signal);
        ASSERT_TRUE(EndsCleanly(run));
        EXPECT_TRUE(Boxes(run).isEmpty()) << "no question";

        const QStringList events = EventsOfThisRun();
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), "  EXIT     Tremlow closed") << events.join("\n").toStdString();
        if (c.OnAir) {
            ASSERT_GE(events.size(), 2);
            EXPECT_TRUE(events[events.size() - 2].startsWith("  STOP     Rotaplay  "))
                << events.join("\n").toStdString();
        } else {
            EXPECT_TRUE(events.filter("STOP").isEmpty()) << events.join("\n").toStdString();
        }
        TTremlowSettings settings;
        ASSERT_TRUE(settings.LoadFromFile(Ini));
        EXPECT_TRUE(settings.AutoSequence) << "the changed setting was saved";
        TTremlowLayout saved;
        ASSERT_TRUE(saved.LoadFromFile(Autosave));
        EXPECT_FALSE(saved.IsPlaying);
        EXPECT_TRUE(saved.AutoSequence);

        if (c.OnAir) {
            const QString again = run + "-again";
            Start(again);
            EXPECT_EQ(FinalStatus(again), "Ready - last layout restored");
            const QStringList next = EventsOfThisRun();
            EXPECT_TRUE(next.filter("PLAY").isEmpty() && next.filter("RESUME").isEmpty())
                << next.join("\n").toStdString();
            Signal(again, SIGTERM);
            ASSERT_TRUE(EndsCleanly(again));
        }
    }
}
