/*
 * Drives TTremlowLog with a clock the tests control and reads the written files back, often byte
 * for byte. General and cart events go to the play log of the clock's day, while errors go to that
 * log and to a separate error log. Fixture tests share one log whose clock reads mNow at each
 * call, so assigning mNow moves the log in time. The folder tests and the repeat table build their
 * own logs instead.
 */
#include "TremlowLog.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A log in a temporary folder whose clock the test sets.
class LogTest : public ::testing::Test {
protected:
    // Members are constructed in declaration order, so mLog has to stay last: it takes the path of
    // mDir, and its clock reads mNow.
    LogTest()
        : mLog(mDir.path(), [this] { return mNow; }) {}

    // The name follows the current mNow, so after a change of day this points to the new day's
    // file.
    QString PlayLog() const { return mLog.PlayLogFileName(mNow); }
    QString ErrorLog() const { return mLog.ErrorLogFileName(mNow); }
    static QString Text(const QString& fileName) {
        return QString::fromUtf8(TestSupport::ReadAll(fileName));
    }

    QTemporaryDir mDir;
    QDateTime mNow{QDate(2026, 3, 1), QTime(8, 15, 2)};
    TTremlowLog mLog;
};

} // namespace

// The event name is padded to 8 columns and followed by one space, and the cart name takes 10
// columns. Bytes are compared because the accented letter has to arrive as its two UTF-8 bytes.
TEST_F(LogTest, WritesTheLineFormatByteForByte) {
    mLog.Enabled = true;
    mLog.Log("START", "Tremlow 27");
    mLog.LogCart("PLAY", csRotaplay, "intro.mp3");
    mLog.LogCart("STOP", csCart1, "Café.wav");
    mLog.Log("SETTINGSX", "a long event name is not cut");
    // The carriage return and the line feed each become a space, so an error text that imitates a
    // log line cannot start a second one.
    mLog.LogError("/srv/a\r\n2026-03-01 08:15:02  PLAY     Rotaplay  b.mp3");

    EXPECT_EQ(PlayLog(), mDir.path() + "/Tremlow 2026-03-01.log");
    EXPECT_EQ(TestSupport::ReadAll(PlayLog()),
              QByteArray("2026-03-01 08:15:02  START    Tremlow 27\r\n"
                         "2026-03-01 08:15:02  PLAY     Rotaplay  intro.mp3\r\n"
                         "2026-03-01 08:15:02  STOP     Cart 1    Caf\xc3\xa9.wav\r\n"
                         "2026-03-01 08:15:02  SETTINGSX a long event name is not cut\r\n"
                         "2026-03-01 08:15:02  ERROR    /srv/a  2026-03-01 08:15:02  PLAY     "
                         "Rotaplay  b.mp3\r\n"));
}

// Enabled keeps its default here, which is off.
TEST_F(LogTest, CartEventsNeedEnabledButGeneralEventsAndErrorsDoNot) {
    mLog.Log("START", "s");
    mLog.Log("LOAD", "l");
    mLog.LogCart("PLAY", csCart2, "p");
    mLog.LogError("e");

    const QString text = Text(PlayLog());
    EXPECT_TRUE(text.contains("START    s\r\n"));
    EXPECT_TRUE(text.contains("LOAD     l\r\n"));
    EXPECT_TRUE(text.contains("ERROR    e\r\n"));
    EXPECT_FALSE(text.contains("PLAY"));
    EXPECT_EQ(Text(ErrorLog()), "2026-03-01 08:15:02  ERROR    e\r\n");
}

TEST_F(LogTest, ErrorLogOffCreatesNoErrorFile) {
    mLog.ErrorLogEnabled = false;
    mLog.LogError("disk gone");
    EXPECT_TRUE(Text(PlayLog()).contains("ERROR    disk gone"));
    EXPECT_FALSE(QFileInfo::exists(ErrorLog()));
}

// The same error again within 2 whole seconds is written nowhere.
TEST_F(LogTest, RepeatSuppression) {
    // The gap counts in whole seconds: 1999 ms is still 1 and suppresses, 2000 ms is 2 and writes.
    // Just the latest text is remembered, so A, B, A gives three lines, and a clock that steps
    // back does not end the suppression.
    const struct {
        const char* name;
        std::vector<std::pair<int, const char*>> errors; // milliseconds from start, text
        int lines;
    } cases[] = {
        {"same text 1 s apart", {{0, "A"}, {1000, "A"}}, 1},
        {"same text 1.999 s apart", {{0, "A"}, {1999, "A"}}, 1},
        {"same text 2 s apart", {{0, "A"}, {2000, "A"}}, 2},
        {"same text 3 s later", {{0, "A"}, {1000, "A"}, {3000, "A"}}, 2},
        {"different texts within a second", {{0, "A"}, {500, "B"}}, 2},
        {"back to the first text", {{0, "A"}, {100, "B"}, {200, "A"}}, 3},
        {"clock set back one second", {{5000, "A"}, {4000, "A"}}, 1},
    };
    const QDateTime start = mNow;
    for (const auto& c : cases) {
        // A new folder and log for each case keep one case's last error from suppressing the next
        // one's first.
        QTemporaryDir dir;
        QDateTime now = start;
        TTremlowLog log(dir.path(), [&now] { return now; });
        for (const auto& [ms, text] : c.errors) {
            now = start.addMSecs(ms);
            log.LogError(text);
        }
        const QString playLog = Text(log.PlayLogFileName(start));
        EXPECT_EQ(playLog.count("ERROR"), c.lines) << c.name;
        // With nothing but errors logged, both files must have the same content.
        EXPECT_EQ(Text(log.ErrorLogFileName(start)), playLog) << c.name;
    }
}

TEST_F(LogTest, ANewFileStartsAtMidnight) {
    mNow = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59));
    mLog.Log("PLAYING", "late");
    mLog.LogError("err");
    // The old time is kept because the first day's file can no longer be named from mNow once the
    // clock moves.
    const QDateTime before = mNow;
    mNow = QDateTime(QDate(2026, 3, 2), QTime(0, 0, 0));
    mLog.Log("PLAYING", "early");
    mLog.LogError("err"); // one second later, but on a new day's file: still a repeat

    EXPECT_EQ(Text(mLog.PlayLogFileName(before)),
              "2026-03-01 23:59:59  PLAYING  late\r\n2026-03-01 23:59:59  ERROR    err\r\n");
    EXPECT_EQ(Text(mLog.PlayLogFileName(mNow)), "2026-03-02 00:00:00  PLAYING  early\r\n");
    EXPECT_TRUE(mLog.PlayLogFileName(mNow).endsWith("/Tremlow 2026-03-02.log"));
    EXPECT_TRUE(mLog.ErrorLogFileName(mNow).endsWith("/Tremlow Errors 2026-03-02.log"));
}

TEST(LogFolder, TrimsAddsTheSeparatorAndDefaultsBesideTheProgram) {
    TTremlowLog log("  /srv/Air Logs  ");
    EXPECT_EQ(log.Folder(), "/srv/Air Logs/");
    log.SetFolder("/srv/Air Logs/");
    EXPECT_EQ(log.Folder(), "/srv/Air Logs/");
    // A trailing backslash counts as a separator and becomes a slash, so no second one is added.
    log.SetFolder("/srv/Air Logs\\");
    EXPECT_EQ(log.Folder(), "/srv/Air Logs/");
    log.SetFolder("   ");
    EXPECT_EQ(log.Folder(), QCoreApplication::applicationDirPath() + "/Logs/");
}

TEST(LogFolder, MissingFoldersAreMadeAndUnwritableOnesIgnored) {
    QTemporaryDir dir;
    TTremlowLog log(dir.path() + "/a/b");
    log.Log("START", "x");
    EXPECT_TRUE(QFileInfo::exists(log.PlayLogFileName(QDateTime::currentDateTime())));

    // A folder below a plain file can never be made: the line is dropped quietly.
    ASSERT_TRUE(TestSupport::WriteAll(dir.path() + "/plain", "x"));
    // The plain file occupies the name a folder would need, so creating the path fails.
    log.SetFolder(dir.path() + "/plain/logs");
    log.Log("START", "x");
    log.LogError("y");
    // The error text is remembered even though neither log could take the line.
    EXPECT_EQ(log.LastErrorText(), "y");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/plain/logs"));
}

// Another process holding the file's lock makes the line disappear, not the caller.
TEST_F(LogTest, AFileLockedByAnotherProcessDropsTheLine) {
    mLog.Log("START", "before");
    QProcess holder;
    // The helper reports "locked" once it holds the play log. Writing before that answer would
    // race with it and could succeed.
    holder.start(TestSupport::HelperProgram("lock_holder"), {PlayLog()});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), "locked");

    mLog.Log("LOAD", "while locked");
    mLog.LogError("while locked");
    EXPECT_EQ(Text(PlayLog()), "2026-03-01 08:15:02  START    before\r\n");
    EXPECT_TRUE(Text(ErrorLog()).contains("while locked")); // the error log was free

    // This line lets the helper end; waiting for its exit makes sure the lock is gone before the
    // next write.
    holder.write("done\n");
    ASSERT_TRUE(holder.waitForFinished(10000));
    mLog.Log("LOAD", "after");
    EXPECT_TRUE(Text(PlayLog()).endsWith("LOAD     after\r\n"));
}
