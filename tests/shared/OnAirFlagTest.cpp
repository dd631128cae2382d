/*
 * Drives helper processes that set and query the on-air flag, and checks from the test process
 * what IsConsoleOnAir answers. Each command is one line on the child's stdin, and the child prints
 * its "ok" line after the command has run, so an assertion placed after Send sees a finished
 * change. The tests cover the ways a hold ends (switched off, normal exit, kill) and how holds of
 * two processes combine.
 */
#include "OnAirFlag.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// A child process standing in for a console, driven line by line.
class TChild {
public:
    TChild() {
        mProcess.setProgram(TestSupport::HelperProgram("onair_child"));
        mProcess.start();
        EXPECT_TRUE(mProcess.waitForStarted(5000));
    }
    // Ends a child that a test leaves running, such as the three askers, so no helper outlives its
    // test.
    ~TChild() {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }
    // Sends a command and waits for its acknowledgement; answers the lines before it.
    QString Send(const QString& command) {
        Write(command);
        return Await(command);
    }
    void Write(const QString& command) { mProcess.write((command + "\n").toUtf8()); }
    QString Await(const QString& command) {
        QString reply;
        const QString ack = "ok " + command;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            // Only whole lines are taken, so a reply arriving in pieces is not compared half read.
            // Lines before the acknowledgement are joined without separators; for "ask 2000" the
            // result is just "seen 0".
            while (mProcess.canReadLine()) {
                const QString line = QString::fromUtf8(mProcess.readLine()).trimmed();
                if (line == ack)
                    return reply;
                reply += line;
            }
            mProcess.waitForReadyRead(100);
        }
        ADD_FAILURE() << "no answer to " << command.toStdString();
        return reply;
    }
    // The child returns on "exit" before printing an acknowledgement, so this waits for the
    // process to end; Send would run into its timeout.
    void Exit() {
        mProcess.write("exit\n");
        EXPECT_TRUE(mProcess.waitForFinished(5000));
    }
    void Kill() {
        ::kill(static_cast<pid_t>(mProcess.processId()), SIGKILL);
        EXPECT_TRUE(mProcess.waitForFinished(5000));
    }

private:
    QProcess mProcess;
};

} // namespace

TEST(OnAirFlag, FollowsAChildThroughIdleExitAndKill) {
    EXPECT_FALSE(IsConsoleOnAir());
    {
        TChild child;
        child.Send("on");
        EXPECT_TRUE(IsConsoleOnAir());
        child.Send("idle");
        EXPECT_FALSE(IsConsoleOnAir());
        child.Send("on");
        child.Send("on"); // repeated: still one hold, one idle ends it
        EXPECT_TRUE(IsConsoleOnAir());
        child.Send("idle");
        EXPECT_FALSE(IsConsoleOnAir());
        child.Send("idle"); // idle without on does nothing
        EXPECT_FALSE(IsConsoleOnAir());
        child.Send("on");
        child.Exit();
        EXPECT_FALSE(IsConsoleOnAir());
    }
    TChild killed;
    killed.Send("on");
    EXPECT_TRUE(IsConsoleOnAir());
    killed.Kill();
    EXPECT_FALSE(IsConsoleOnAir());
}

TEST(OnAirFlag, TwoConsolesKeepItOnUntilBothAreGone) {
    TChild first;
    TChild second;
    first.Send("on");
    second.Send("on");
    first.Send("idle");
    EXPECT_TRUE(IsConsoleOnAir());
    first.Send("on");
    first.Kill();
    EXPECT_TRUE(IsConsoleOnAir());
    second.Exit();
    EXPECT_FALSE(IsConsoleOnAir());
}

TEST(OnAirFlag, AskersRunningTogetherNeverSeeFalseOnAir) {
    std::vector<std::unique_ptr<TChild>> askers;
    for (int i = 0; i < 3; ++i)
        askers.push_back(std::make_unique<TChild>());
    // All three ask many times at once; each answers how often it saw on air.
    for (auto& asker : askers)
        asker->Write("ask 2000");
    // Answers are awaited only after every child has its command; using Send in the loop above
    // would make the children ask one after another.
    for (auto& asker : askers)
        EXPECT_EQ(asker->Await("ask 2000"), "seen 0");
}

TEST(OnAirFlag, OwnProcessSeesItsOwnFlag) {
    SetOnAir(true);
    SetOnAir(true);
    EXPECT_TRUE(IsConsoleOnAir());
    SetOnAir(false);
    EXPECT_FALSE(IsConsoleOnAir());
    SetOnAir(false);
    EXPECT_FALSE(IsConsoleOnAir());
}
