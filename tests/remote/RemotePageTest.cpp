// The remote page in a real browser against the real console: the program started with the
// remote control on, headless Chromium driven by Selenium (remote_page.py) logs in, plays,
// pauses and stops by keyboard alone, reads the live region, runs axe-core and takes the
// screenshots; the console's play log shows each command.
#include "CommonUtils.h"
#include "LayoutFile.h"
#include "RplFile.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <sys/stat.h>

// Drives the finished console program from outside, in a throwaway folder that holds its program
// files, settings, logs and captured errors. SetUp lays out that folder, a test writes the ini
// file there, and only then StartConsole launches the process, since the settings have to be on
// disk by that time. The tests judge the running console by its TCP ports, its play log and its
// error output, and TearDown ends the process while the folder still exists. Console is empty
// until StartConsole runs, so ListeningPorts may be called only after it.
class RemotePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Program = Dir.filePath(QStringLiteral("station"));
        Runtime = Dir.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(Program));
        ASSERT_TRUE(QDir().mkpath(Runtime));
        // A runtime directory is expected to be open to its owner alone, hence mode 0700 before
        // StartConsole hands it over as XDG_RUNTIME_DIR.
        ASSERT_EQ(::chmod(QFile::encodeName(Runtime).constData(), 0700), 0);
        ASSERT_EQ(TestSupport::PlaceProgram("Tremlow", Program), "");
    }
    void TearDown() override {
        if (Console && Console->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(Console->processId()), SIGTERM);
            // SIGTERM leaves the console 15 seconds to close in its own way; only after that is it
            // killed. Console is still null when a test failed before StartConsole, which the
            // condition above covers.
            if (!Console->waitForFinished(15000)) {
                Console->kill();
                Console->waitForFinished(5000);
            }
        }
        // The error file lies in Dir, which is removed with the fixture object after TearDown, so
        // a failed test has to print it here.
        if (HasFailure())
            std::cerr << "console's errors:\n"
                      << TestSupport::ReadAll(Dir.filePath("console.err")).toStdString() << "\n";
    }
    static quint16 FreePort() {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes when the function returns,
        // which leaves the number for the console to bind.
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    QString PlayLog() const {
        QString text;
        QDirIterator it(QDir(Program).filePath("Logs"), {"*.log", "*.txt", "*"}, QDir::Files,
                        QDirIterator::Subdirectories);
        // The files are read afresh at every call, so a caller can poll this while the console is
        // still writing. With no Logs folder yet the result is simply empty.
        while (it.hasNext())
            text += QString::fromUtf8(TestSupport::ReadAll(it.next()));
        return text;
    }

    // The TCP ports the console's process listens on, as ss shows them.
    QStringList ListeningPorts() const {
        QProcess ss;
        ss.start("ss", {"-ltnpH"});
        ss.waitForFinished(10000);
        // The comma closes the number: "pid=12," does not match a line that holds "pid=123,".
        const QString pid = QStringLiteral("pid=%1,").arg(Console->processId());
        QStringList ports;
        for (const QString& line : QString::fromUtf8(ss.readAllStandardOutput()).split('\n'))
            if (line.contains(pid))
                ports << line.simplified().section(' ', 3, 3);
        return ports;
    }
    void StartConsole() {
        Console = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Qt draws without a display and SDL writes its sound to a file, so the console needs
        // neither screen nor sound card. The three variables removed below would otherwise tie it
        // to the desktop session of whoever runs the test.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", Dir.filePath("console.raw"));
        env.insert("XDG_RUNTIME_DIR", Runtime);
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        Console->setProcessEnvironment(env);
        Console->setProgram(QDir(Program).filePath("Tremlow"));
        Console->setStandardOutputFile(QProcess::nullDevice());
        Console->setStandardErrorFile(Dir.filePath("console.err"));
        Console->start();
        // This proves only that the process runs, not that its port is open or its log begun; the
        // tests wait for those themselves.
        ASSERT_TRUE(Console->waitForStarted(10000));
    }

    QTemporaryDir Dir;
    QString Program;
    QString Runtime;
    std::unique_ptr<QProcess> Console;
};

TEST_F(RemotePageTest, TheConsoleIsPlayedPausedAndStoppedByKeyboardFromThePage) {
    // A tone to play, in the Rotaplay cart as the last run left it.
    const QString tone = Dir.filePath("tone.wav");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=frequency=440:duration=60", tone}),
              0);
    TRplFile playlist;
    playlist.AddGroup()->Add(tone);
    const QString playlistFile = Dir.filePath("show.rpl");
    ASSERT_TRUE(playlist.SaveToFile(playlistFile));
    TTremlowLayout layout;
    layout.RotaplayFile = playlistFile;
    layout.GroupNumber = 1;
    layout.Cart(csRotaplay).Add(tone);
    layout.ActiveCart = csRotaplay;
    layout.TimeStamp = QDateTime::currentDateTime();
    // The playlist and layout must be saved before the console starts, because it picks up this
    // autosave file at its start.
    const QString autosave = QDir(Program).filePath(QStringLiteral("~AUTOSAV.LYT"));
    QString error;
    ASSERT_TRUE(SaveStringsSafely(layout.ToLines(autosave), autosave, error));

    // The key as a station without a screen makes it; then the remote control switched on.
    const QString iniFile = QDir(Program).filePath("Tremlow.ini");
    // Logging has to be on, since PlayLog is the evidence for the commands at the end.
    ASSERT_TRUE(TestSupport::WriteAll(iniFile, "[Options]\r\nLogging=1\r\n"));
    QProcess newKey;
    // This run of the program makes the key, prints it and exits; the console proper starts later
    // with the ini file it leaves behind.
    newKey.start(QDir(Program).filePath("Tremlow"), {"--new-remote-key"});
    ASSERT_TRUE(newKey.waitForFinished(30000));
    ASSERT_EQ(newKey.exitCode(), 0) << newKey.readAllStandardError().toStdString();
    const QString key = QString::fromUtf8(newKey.readAllStandardOutput()).trimmed();
    ASSERT_EQ(key.size(), 43);
    QByteArray ini = TestSupport::ReadAll(iniFile);
    EXPECT_FALSE(ini.contains(key.toUtf8()));
    EXPECT_TRUE(ini.contains("Key Hash=$argon2id$"));
    EXPECT_EQ(QFile(iniFile).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const quint16 port = FreePort();
    // Both replacements need the exact text the key run wrote. Were it absent, the ini would stay
    // as it was and the wait for the port below would fail.
    ini.replace("Remote On=0", "Remote On=1");
    ini.replace("Port=8750", "Port=" + QByteArray::number(port));
    ASSERT_TRUE(TestSupport::WriteAll(iniFile, ini));

    StartConsole();
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            // A new socket for each attempt, as a refused one says nothing about the next; the
            // attempts go on for up to 20 seconds.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        },
        20000))
        << "the console never listened on its port";
    EXPECT_EQ(ListeningPorts(), QStringList({QStringLiteral("127.0.0.1:%1").arg(port)}));

    QProcess browser;
    const QString shots = TestSupport::BinDir() + "/../tests/remote-page";
    QDir().mkpath(shots);
    QProcessEnvironment browserEnv = QProcessEnvironment::systemEnvironment();
    browserEnv.insert("REMOTE_KEY", key); // by environment, never on a command line
    browser.setProcessEnvironment(browserEnv);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start("/usr/bin/python3",
                  {QStringLiteral(TREMLOW_REMOTE_PAGE_SCRIPT),
                   QStringLiteral("http://127.0.0.1:%1/").arg(port), shots, Dir.path()});
    ASSERT_TRUE(browser.waitForStarted(10000));
    // The script gets 150 seconds for its whole run. Its output and errors share one channel, so a
    // failure shows them in the order they came.
    ASSERT_TRUE(browser.waitForFinished(150000));
    const QString output = QString::fromUtf8(browser.readAll());
    EXPECT_EQ(browser.exitCode(), 0) << output.toStdString();
    std::cout << output.toStdString();

    const QString log = PlayLog();
    const qsizetype play = log.indexOf("PLAY");
    // Each search starts where the previous word was found, so the four must occur in this order.
    // With PLAY at 40, a PAUSE at 10 is passed over and one at 90 is taken. A missing word gives
    // -1, which the comparisons below turn into a failure.
    const qsizetype pause = log.indexOf("PAUSE", play);
    const qsizetype resume = log.indexOf("RESUME", pause);
    const qsizetype stop = log.indexOf("STOP", resume);
    EXPECT_GE(play, 0) << log.toStdString();
    EXPECT_GT(pause, play) << log.toStdString();
    EXPECT_GT(resume, pause) << log.toStdString();
    EXPECT_GT(stop, resume) << log.toStdString();
    EXPECT_FALSE(log.contains(key));
    EXPECT_FALSE(TestSupport::ReadAll(Dir.filePath("console.err")).contains(key.toUtf8()));
}

// Off (the default), the console opens no port at all.
TEST_F(RemotePageTest, OffNothingListens) {
    ASSERT_TRUE(
        TestSupport::WriteAll(QDir(Program).filePath("Tremlow.ini"), "[Options]\r\nLogging=1\r\n"));
    StartConsole();
    // The play log's first line says the console started.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !PlayLog().isEmpty(); }, 20000));
    // Half a second more after the first log line, so that a port opened late in the start would
    // still be seen.
    TestSupport::Pump(500);
    EXPECT_EQ(Console->state(), QProcess::Running);
    EXPECT_EQ(ListeningPorts(), QStringList());
}
