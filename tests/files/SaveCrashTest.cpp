/*
 * Interrupts a process while it saves and checks what is left on disk. Each round starts the child
 * on the same folder, waits for its "ready" line, lets it run for a random moment, kills it and
 * checks each file. The folder and lastVersion carry over from round to round, so the versions
 * found are compared across all kills.
 */
#include "CommonUtils.h"
#include "SaveKinds.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <thread>

// A child saves every file kind in a loop and is killed with SIGKILL at a random moment,
// many times. After each kill every file (or, where only that is left, its ".tmp") must
// hold one complete version, never older than the one seen before.
TEST(SaveCrash, EveryFileStaysWholeThroughKills) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments{dir.path()};
    std::vector<int> lastVersion;
    for (const TSaveKind& kind : SaveKinds()) {
        arguments << kind.Name;
        lastVersion.push_back(-1);
    }
    QRandomGenerator random(20260301);
    const int kills = 200;
    int survived = 0;
    for (int round = 0; round < kills; ++round) {
        QProcess child;
        child.start(TestSupport::HelperProgram("files_save_child"), arguments);
        ASSERT_TRUE(child.waitForStarted(5000));
        QElapsedTimer clock;
        clock.start();
        while (!child.canReadLine() && clock.elapsed() < 10000)
            child.waitForReadyRead(50);
        ASSERT_EQ(child.readLine().trimmed(), "ready") << child.readAllStandardError().data();
        // Waits 0 to 19999 microseconds, counted from "ready". By then each file has been saved
        // once, so a file that cannot be found below is a real loss.
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(20000)));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000));
        // A child that returns 1 or 2, after a failed save for example, exits normally and stops
        // the test here.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child ended by itself";

        for (size_t k = 0; k < SaveKinds().size(); ++k) {
            const TSaveKind& kind = SaveKinds()[k];
            const QString found = ResolveSavedFile(QDir(dir.path()).filePath(kind.FileName));
            ASSERT_FALSE(found.isEmpty()) << kind.Name.toStdString() << ": no file after kill";
            QString error;
            const int version = kind.Check(found, error);
            ASSERT_GE(version, 0) << kind.Name.toStdString() << " after kill " << round + 1 << ": "
                                  << error.toStdString();
            EXPECT_GE(version, lastVersion[k]) << kind.Name.toStdString() << " went back";
            lastVersion[k] = version;
        }
        ++survived;
    }
    std::cout << "[ kills survived: " << survived << " of " << kills << "; last versions:";
    for (int version : lastVersion)
        std::cout << ' ' << version;
    std::cout << " ]" << std::endl;
}
