/*
 * Checks the text forms of durations, timestamps and numbers, and the saving of text files so that
 * a failure leaves the old one usable. A save writes the lines to the target's name plus ".tmp"
 * and then moves that file over the target. The SafeSave tests stop this at each of the two steps
 * and look at what is left on disk. ResolveSavedFile is the reading side: it picks the target if
 * there is one and otherwise falls back to the ".tmp".
 */
#include "CommonUtils.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Without roundUp the rest is cut off; with it, any real remainder counts as a full unit, and the
// carry runs through: 3599.95 s becomes 36000 tenths and so "1:00:00.0". A tiny excess such as
// 4.0000001 is taken as noise and does not round up. Negative values show as zero, and hours
// appear from 3600 s on, without an upper limit.
TEST(FormatDuration, Table) {
    const struct {
        double seconds;
        bool tenths;
        bool roundUp;
        const char* text;
    } cases[] = {
        {0, false, false, "0:00"},           {65.4, false, false, "1:05"},
        {59.2, false, true, "1:00"},         {3725, false, false, "1:02:05"},
        {599.95, true, false, "9:59.9"},     {599.95, true, true, "10:00.0"},
        {4.0000001, false, true, "0:04"},    {-3, true, false, "0:00.0"},
        {3599.95, true, false, "59:59.9"},   {3599.95, true, true, "1:00:00.0"},
        {360000, false, false, "100:00:00"}, {59.9999999, false, false, "0:59"},
        {0.05, true, true, "0:00.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.seconds, c.tenths, c.roundUp), QString::fromUtf8(c.text))
            << c.seconds << " tenths=" << c.tenths << " roundUp=" << c.roundUp;
}

TEST(FormatDuration, NonFiniteAndHugeValuesStayDefined) {
    EXPECT_EQ(FormatDuration(std::nan(""), false, false), "0:00");
    // 1e300 fits no integer type, so the test asks for some text and leaves open which.
    EXPECT_FALSE(FormatDuration(1e300, true, true).isEmpty());
}

TEST(Timestamp, FormatsFixedPatternWhateverTheLocale) {
    const QDateTime when(QDate(2025, 3, 4), QTime(7, 5, 9));
    EXPECT_EQ(FormatTimestamp(when), "2025-03-04 07:05:09");
    QDateTime back;
    ASSERT_TRUE(ParseTimestamp(FormatTimestamp(when), back));
    EXPECT_EQ(back, when);
}

TEST(Timestamp, ParsesFixedFormLeniently) {
    QDateTime when;
    // Blanks and line ends around the text are ignored, and a "T" may stand in place of the space
    // between date and time.
    ASSERT_TRUE(ParseTimestamp(" \t2024-12-01T10:11:12\r\n", when));
    EXPECT_EQ(when, QDateTime(QDate(2024, 12, 1), QTime(10, 11, 12)));

    // No 30 February: not the fixed form, and no locale form reads it either.
    EXPECT_FALSE(ParseTimestamp("2024-02-30 10:00:00", when));
    EXPECT_FALSE(ParseTimestamp("2024-01-01 25:00:00", when));
    EXPECT_FALSE(ParseTimestamp("", when));
    EXPECT_FALSE(ParseTimestamp("yesterday", when));
}

TEST(FileFormat, UsesPointAndCommaWhateverTheLocale) {
    EXPECT_EQ(FileFormatSettings.DecimalSeparator, u'.');
    EXPECT_EQ(FileFormatSettings.ThousandSeparator, u',');
    // The thousand separator is not put into the output, so the text can be read back by
    // ParseFloat.
    EXPECT_EQ(FileFormatSettings.FormatFloat(12345.678, 3), "12345.678");
    double v = 0;
    EXPECT_TRUE(FileFormatSettings.ParseFloat("12.5", v));
    EXPECT_EQ(v, 12.5);
    // A comma is refused outright rather than skipped as a thousand separator, which would turn
    // 12,5 into 125.
    EXPECT_FALSE(FileFormatSettings.ParseFloat("12,5", v));
    EXPECT_FALSE(FileFormatSettings.ParseFloat("nan", v));
}

// Each test gets its own temporary folder, which is deleted with the fixture.
class SafeSave : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(SafeSave, WritesUtf8LinesWithCrLfAndNoTmpRemains) {
    const QString target = Path("x.ini");
    // Starts with old text to show that a successful save clears the message.
    QString error = "stale";
    ASSERT_TRUE(SaveStringsSafely({"[Section]", "Name=Grüße", ""}, target, error));
    EXPECT_TRUE(error.isEmpty());
    // Every string gets a CR LF, the last one too, so the empty string at the end becomes a blank
    // line. The literal is split before the "e" because that letter would otherwise be read as
    // part of the hex escape.
    EXPECT_EQ(TestSupport::ReadAll(target), QByteArray("[Section]\r\nName=Gr\xc3\xbc\xc3\x9f"
                                                       "e\r\n\r\n"));
    EXPECT_FALSE(QFileInfo::exists(target + ".tmp"));
    ASSERT_TRUE(SaveStringsSafely({"new"}, target, error));
    EXPECT_EQ(TestSupport::ReadAll(target), QByteArray("new\r\n"));
}

TEST_F(SafeSave, MissingFolderFailsWithWriteMessage) {
    const QString target = Path("no/such/folder/x.ini");
    QString error;
    // Missing folders are not created; the save fails at its first step, and the message names the
    // ".tmp" file because that is the one being opened.
    EXPECT_FALSE(SaveStringsSafely({"a"}, target, error));
    EXPECT_EQ(error, "Could not write " + target + ".tmp: No such file or directory");
}

TEST_F(SafeSave, FailedWriteLeavesOldFileWhole) {
    const QString target = Path("keep.lyt");
    ASSERT_TRUE(TestSupport::WriteAll(target, "old content\r\n"));
    // A folder in the way of the temporary file makes the write fail.
    ASSERT_TRUE(QDir().mkpath(target + ".tmp"));
    QString error;
    EXPECT_FALSE(SaveStringsSafely({"new"}, target, error));
    EXPECT_TRUE(error.startsWith("Could not write " + target + ".tmp: ")) << error.toStdString();
    EXPECT_EQ(TestSupport::ReadAll(target), QByteArray("old content\r\n"));
}

TEST_F(SafeSave, FailedReplaceKeepsOldTargetAndTmp) {
    // A folder as target cannot be replaced by a file.
    const QString target = Path("target");
    // The subfolder keeps the target from being empty, as an empty folder might be easier to
    // replace.
    ASSERT_TRUE(QDir().mkpath(target + "/inside"));
    QString error;
    EXPECT_FALSE(SaveStringsSafely({"new"}, target, error));
    EXPECT_EQ(error, "Could not replace " + target + " (is it open elsewhere?)");
    EXPECT_TRUE(QFileInfo(target).isDir());
    // The ".tmp" is kept after a failed move, since it holds the complete new text.
    EXPECT_EQ(TestSupport::ReadAll(target + ".tmp"), QByteArray("new\r\n"));
}

TEST_F(SafeSave, ResolveSavedFileFallsBackToTmp) {
    const QString name = Path("a.lyt");
    EXPECT_EQ(ResolveSavedFile(name), QString());
    ASSERT_TRUE(TestSupport::WriteAll(name + ".tmp", "x"));
    EXPECT_EQ(ResolveSavedFile(name), name + ".tmp");
    // The reader's check of its kind passes over a ".tmp" that is not a whole file.
    QString checked;
    // Records the name it is given and refuses it, which shows that the check is asked about the
    // ".tmp" and that a refusal leaves no file to answer.
    const auto torn = [&checked](const QString& tempName) {
        checked = tempName;
        return false;
    };
    EXPECT_EQ(ResolveSavedFile(name, torn), QString());
    EXPECT_EQ(checked, name + ".tmp");
    ASSERT_TRUE(TestSupport::WriteAll(name, "y"));
    // The ".tmp" is still there, but a file at the name itself takes precedence.
    EXPECT_EQ(ResolveSavedFile(name), name);
    EXPECT_EQ(ResolveSavedFile(QString()), QString());
    // Whatever is at the name itself is answered, for its reader to refuse.
    const QString fifo = Path("fifo.lyt");
    // A fifo exists without being a regular file, and opening one to read can block until somebody
    // writes, so the answer has to come without opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    EXPECT_EQ(ResolveSavedFile(fifo), fifo);
}

TEST_F(SafeSave, ReplaceFileMovesOverExistingTarget) {
    ASSERT_TRUE(TestSupport::WriteAll(Path("s"), "source"));
    ASSERT_TRUE(TestSupport::WriteAll(Path("t"), "target"));
    EXPECT_TRUE(ReplaceFile(Path("s"), Path("t")));
    EXPECT_EQ(TestSupport::ReadAll(Path("t")), QByteArray("source"));
    // This is a move, not a copy, so the source name is gone afterwards.
    EXPECT_FALSE(QFileInfo::exists(Path("s")));
    EXPECT_FALSE(ReplaceFile(Path("missing"), Path("t")));
}
