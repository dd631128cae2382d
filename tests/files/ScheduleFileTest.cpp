/*
 * Checks how a schedule of timed events is turned into ini-like text and read back. A test fills a
 * TScheduleFile or loads one, from a temporary folder or straight from bytes, and then looks at
 * its events and its two error channels. A bad line or an incomplete event adds an entry to
 * Errors() while the load still returns true; a file that is no schedule or cannot be read makes
 * the load return false and sets LastError(). Most texts are built from Header, so the line
 * numbers expected in the errors count on its length.
 */
#include "ScheduleFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// join puts the separator between lines, so the one added here ends the last line as well: {"a",
// "b"} becomes "a\r\nb\r\n".
QByteArray Crlf(const QStringList& lines) {
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

const QStringList Header = {"[Schedule]", "Type=Tremlow Schedule File", "Fill=/audio/fill",
                            "Fill Order=In Order"};

// GoogleTest builds a new fixture object for each test, so each one starts with an empty folder of
// its own, and files left by one test cannot reach the next.
class ScheduleFileTest : public ::testing::Test {
protected:
    // Builds a name and creates nothing, which lets tests ask for files that do not exist.
    QString Path(const QString& name = QStringLiteral("week.tsc")) const {
        return mDir.filePath(name);
    }
    QTemporaryDir mDir;
};

// A schedule with every kind of event survives a save and a load unchanged, in CR LF lines.
TEST_F(ScheduleFileTest, RoundTripKeepsEveryField) {
    TScheduleFile schedule;
    schedule.Fill = "/audio/fill.rpl";
    schedule.FillOrder = foInOrder;
    TScheduleEvent news;
    news.Name = "News";
    news.Time = QTime(18, 0);
    // Bit 0 is Monday, so 0x1F (bits 0 to 4) is Monday to Friday, and the 1u << 3 used below is
    // Thursday.
    news.Days = 0x1F;
    // Zero is the low end of the range 0..60 and must come back as zero, not as the 2 seconds used
    // for a bad ramp.
    news.Ramp = 0;
    news.Action = saFile;
    // The comma belongs to the file name. Other actions use a comma to set off a number at the
    // end, so a reader that cut at it would return "/audio/news".
    news.Target = "/audio/news, late.mp3";
    TScheduleEvent heritage;
    heritage.Name = "Heritage";
    heritage.Time = QTime(17, 0, 30);
    heritage.Days = 1u << 3;
    // The second date lies after Until. Saving and loading must keep it anyway; the dates are
    // stored as given, not filtered by the range.
    heritage.Dates = {QDate(2027, 1, 2), QDate(2027, 12, 31)};
    heritage.From = QDate(2027, 1, 1);
    heritage.Until = QDate(2027, 6, 30);
    heritage.Kind = skSoft;
    heritage.Window = 900;
    heritage.Action = saDated;
    heritage.Target = "/readings/paper-{yyyy-MM-dd}.mp3";
    heritage.DayOffset = -1;
    TScheduleEvent morning = news;
    morning.Name = "Morning";
    morning.Days = AllScheduleDays;
    morning.Action = saPlaylist;
    morning.Target = "/lists/morning.rpl";
    morning.Group = 7;
    TScheduleEvent newest = news;
    newest.Action = saNewest;
    newest.Target = "/podcasts";
    TScheduleEvent stop = news;
    stop.Action = saStop;
    // Stop is written without a path, so the target copied from news has to go for the comparison
    // after the load to hold.
    stop.Target.clear();
    // Sections are numbered from 1 in this order, which is why heritage is looked for under [Event
    // 2].
    schedule.Events = {news, heritage, morning, newest, stop};
    ASSERT_TRUE(schedule.SaveToFile(Path())) << schedule.LastError().toStdString();

    // The raw bytes are checked as well, because a mistake made alike in saving and loading would
    // cancel out in the round trip.
    const QByteArray bytes = TestSupport::ReadAll(Path());
    EXPECT_TRUE(bytes.startsWith("[Schedule]\r\nType=Tremlow Schedule File\r\n"));
    // One unbroken run of text fixes the order of the keys, not just their presence.
    EXPECT_TRUE(bytes.contains("[Event 2]\r\nName=Heritage\r\nTime=17:00:30\r\nDays=Thu\r\n"
                               "Dates=2027-01-02,2027-12-31\r\nFrom=2027-01-01\r\n"
                               "Until=2027-06-30\r\nKind=Soft\r\n"));
    EXPECT_TRUE(bytes.contains("Play=Dated:/readings/paper-{yyyy-MM-dd}.mp3,-1\r\n"));
    EXPECT_TRUE(bytes.contains("Days=Daily\r\n"));
    // replace edits in place, hence the copy. Once the CR LF pairs are gone, a remaining LF must
    // have stood alone.
    EXPECT_FALSE(QByteArray(bytes).replace("\r\n", "").contains('\n'));

    TScheduleFile read;
    ASSERT_TRUE(read.LoadFromFile(Path())) << read.LastError().toStdString();
    // The load also returns true when it left events out, so the error list needs a check of its
    // own.
    EXPECT_TRUE(read.Errors().isEmpty()) << read.Errors().join('\n').toStdString();
    EXPECT_EQ(read.Fill, schedule.Fill);
    EXPECT_EQ(read.FillOrder, foInOrder);
    // This must stop the test on a mismatch, since the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(read.Events.size(), schedule.Events.size());
    for (size_t i = 0; i < read.Events.size(); ++i) {
        const TScheduleEvent& a = schedule.Events[i];
        const TScheduleEvent& b = read.Events[i];
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.Time, b.Time);
        EXPECT_EQ(a.Days, b.Days);
        EXPECT_EQ(a.Dates, b.Dates);
        EXPECT_EQ(a.From, b.From);
        EXPECT_EQ(a.Until, b.Until);
        EXPECT_EQ(a.Kind, b.Kind);
        EXPECT_EQ(a.Ramp, b.Ramp);
        EXPECT_EQ(a.Window, b.Window);
        EXPECT_EQ(a.Action, b.Action);
        EXPECT_EQ(a.Target, b.Target);
        EXPECT_EQ(a.Group, b.Group);
        EXPECT_EQ(a.DayOffset, b.DayOffset);
    }
    EXPECT_EQ(read.ToLines(), schedule.ToLines());
}

// A hand-written file: any letter case, LF lines, comments, hh:mm times, long day names,
// defaults for what is left out.
TEST_F(ScheduleFileTest, HandWrittenFileIsRead) {
    // The event sections are numbered 9 and then 1, and are expected in the order of the file, not
    // of their numbers. [Notes] is passed over without an error.
    const QByteArray text = "; the station's week\n[schedule]\ntype = tremlow schedule file\n"
                            "[Event 9]\nname=Paper\ntime=9:00\ndays=monday, Tue ,FRI\n"
                            "play=dated:/r/paper-{yyyyMMdd}.mp3\n"
                            "[Event 1]\nTime=23:00:00\nDates=2027-01-03\nKind=soft\n"
                            "Play=Playlist:/l/book, vol 2.rpl\n"
                            "[Notes]\nAnything=here\n";
    TScheduleFile schedule;
    ASSERT_TRUE(schedule.LoadFromBytes(text, "/x/week.tsc")) << schedule.LastError().toStdString();
    EXPECT_TRUE(schedule.Errors().isEmpty()) << schedule.Errors().join('\n').toStdString();
    // The text has no Fill Order, so this is the default.
    EXPECT_EQ(schedule.FillOrder, foShuffle);
    ASSERT_EQ(schedule.Events.size(), 2u);
    const TScheduleEvent& paper = schedule.Events[0];
    EXPECT_EQ(paper.Name, "Paper");
    EXPECT_EQ(paper.Time, QTime(9, 0));
    // Monday 0x01, Tuesday 0x02 and Friday 0x10 add up to 0x13.
    EXPECT_EQ(paper.Days, 0x13);
    EXPECT_EQ(paper.Kind, skHard);
    EXPECT_EQ(paper.Ramp, DefaultRampSeconds);
    EXPECT_EQ(paper.Action, saDated);
    const TScheduleEvent& book = schedule.Events[1];
    // Without Name= the event takes the name of its section, here "Event 1" although it stands
    // second in the file.
    EXPECT_EQ(book.Name, "Event 1");
    EXPECT_EQ(book.Kind, skSoft);
    EXPECT_EQ(book.Window, DefaultWindowSeconds);
    // What follows the comma is no number, so it stays part of the path and the group stays 0.
    EXPECT_EQ(book.Target, "/l/book, vol 2.rpl");
    EXPECT_EQ(book.Group, 0);
    EXPECT_TRUE(book.OccursOn(QDate(2027, 1, 3)));
    // The 10th is the same weekday one week later: an event with Dates and no Days does not repeat
    // weekly.
    EXPECT_FALSE(book.OccursOn(QDate(2027, 1, 10)));
}

// Each bad line gives an error naming the file and line; the other events are kept.
TEST_F(ScheduleFileTest, BadLinesAreNamedAndTheRestKept) {
    struct TCase {
        QString Line;
        QString Error; // what the error for line 7 begins with
        // False where the bad value concerns when the event runs, its kind or what it plays: the
        // event is dropped. A bad Ramp or Window, or a stray line, costs that line alone.
        bool EventKept;
    };
    const TCase cases[] = {
        {"Days=Mon,Thurs", "week.tsc line 7: unknown day \"Thurs\"", false},
        {"Time=25:00", "week.tsc line 7: time \"25:00\" is no time of day (hh:mm:ss)", false},
        {"Dates=2027-02-30", "week.tsc line 7: date \"2027-02-30\" is no date (yyyy-MM-dd)", false},
        {"Kind=Firm", "week.tsc line 7: unknown kind \"Firm\"", false},
        {"Play=Jingle:/a.mp3", "week.tsc line 7: unknown action \"Jingle:/a.mp3\"", false},
        {"Play=Dated:/r/paper.mp3", "week.tsc line 7: the pattern \"/r/paper.mp3\" holds no",
         false},
        {"Play=Playlist:/l/a.rpl,1000", "week.tsc line 7: group 1000 is outside 1..999", false},
        {"Play=File:", "week.tsc line 7: the action \"File:\" names no file", false},
        {"Ramp=90", "week.tsc line 7: Ramp \"90\" is no number of seconds 0..60, 2 used", true},
        {"Window=-1", "week.tsc line 7: Window \"-1\" is no number", true},
        {"just words", "week.tsc line 7: no key=value line", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        // Line 7 holds the case's line; of a key given twice the first counts.
        QStringList lines = Header;
        lines << "[Event 1]"
              << "Name=Heritage" << c.Line << "Time=17:00:00"
              << "Days=Thu"
              << "Play=File:/a.mp3"
              << "[Event 2]"
              << "Name=News"
              << "Time=18:00:00"
              << "Days=Daily"
              << "Play=Stop";
        TScheduleFile schedule;
        ASSERT_TRUE(schedule.LoadFromBytes(Crlf(lines), "/stations/week.tsc"));
        // Exactly one error: a dropped event must not also be reported for a missing key.
        ASSERT_EQ(schedule.Errors().size(), 1) << schedule.Errors().join('\n').toStdString();
        EXPECT_TRUE(schedule.Errors()[0].startsWith(c.Error)) << schedule.Errors()[0].toStdString();
        ASSERT_EQ(schedule.Events.size(), c.EventKept ? 2u : 1u);
        // back() fits both outcomes, as News is the last event whether or not Heritage was kept.
        EXPECT_EQ(schedule.Events.back().Name, "News");
    }
}

// Missing pieces: an event with no action, no days, no time; a line that is not UTF-8.
TEST_F(ScheduleFileTest, MissingPiecesAndForeignBytes) {
    QByteArray text =
        Crlf(Header + QStringList{"[Event 1]", "Name=Heritage", "Time=17:00:00", "Days=Thu",
                                  "[Event 2]", "Name=Quiet", "Time=18:00:00", "Play=Stop",
                                  "[Event 3]", "Name=When", "Days=Daily", "Play=Stop", "[Event 4]",
                                  "Name=News", "Time=19:00:00", "Days=Daily", "Play=Stop"});
    text.replace("Name=News", "Name=N\xe9ws\r\nName=News");
    TScheduleFile schedule;
    ASSERT_TRUE(schedule.LoadFromBytes(text, "week.tsc"));
    const QStringList expected = {"week.tsc line 5: no action (Play=), event \"Heritage\" left out",
                                  "week.tsc line 9: no Days= or Dates=, event \"Quiet\" left out",
                                  "week.tsc line 13: no Time=, event \"When\" left out",
                                  "week.tsc line 18: not UTF-8 text, passed over"};
    EXPECT_EQ(schedule.Errors(), expected);
    ASSERT_EQ(schedule.Events.size(), 1u);
    EXPECT_EQ(schedule.Events[0].Name, "News");
}

// What is no schedule file, or cannot be read without risk, fails the load with the file's
// name and the reason, and never blocks.
TEST_F(ScheduleFileTest, UnreadableFilesFailClearly) {
    TScheduleFile schedule;
    EXPECT_FALSE(schedule.LoadFromFile(Path("none.tsc")));
    EXPECT_EQ(schedule.LastError(), "File not found: " + Path("none.tsc"));

    // A folder passes a test for existence, so it shows that the kind of file is checked too.
    ASSERT_TRUE(QDir(mDir.path()).mkdir("folder.tsc"));
    EXPECT_FALSE(schedule.LoadFromFile(Path("folder.tsc")));
    EXPECT_EQ(schedule.LastError(),
              "Could not read " + Path("folder.tsc") + ": it is not a regular file");

    // Opening a FIFO to read waits until a writer appears. Mode 0600 lets the owner read it, so
    // missing rights cannot be the cause of the failure.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.tsc")).constData(), 0600), 0);
    EXPECT_FALSE(schedule.LoadFromFile(Path("fifo.tsc"))); // would hang if it opened it
    EXPECT_EQ(schedule.LastError(),
              "Could not read " + Path("fifo.tsc") + ": it is not a regular file");

    QByteArray huge = Crlf(Header);
    // The text starts as a valid schedule and goes on as a comment, so its size is the one ground
    // for refusing it: it exceeds the limit by the length of the header.
    huge.append(QByteArray(MaxScheduleFileSize, ';'));
    ASSERT_TRUE(TestSupport::WriteAll(Path("huge.tsc"), huge));
    EXPECT_FALSE(schedule.LoadFromFile(Path("huge.tsc")));
    EXPECT_EQ(schedule.LastError(),
              "Could not read " + Path("huge.tsc") + ": it is larger than 1024 KB");

    ASSERT_TRUE(TestSupport::WriteAll(Path("list.tsc"), "[Tremlow Rotaplay File]\r\n[End]\r\n"));
    EXPECT_FALSE(schedule.LoadFromFile(Path("list.tsc")));
    EXPECT_EQ(schedule.LastError(), Path("list.tsc") + " is no schedule file: its [Schedule] "
                                                       "section lacks Type=Tremlow Schedule File");
    EXPECT_TRUE(schedule.Events.empty());
}

// After a save that died before its move, the whole ".tmp" is read; a torn one is not.
TEST_F(ScheduleFileTest, InterruptedSaveFallsBackToWholeTemp) {
    const QByteArray whole =
        Crlf(Header + QStringList{"[Event 1]", "Time=09:00:00", "Days=Daily", "Play=Stop"});
    // There is no week.tsc, just the finished temporary file.
    ASSERT_TRUE(TestSupport::WriteAll(Path() + ".tmp", whole));
    TScheduleFile schedule;
    ASSERT_TRUE(schedule.LoadFromFile(Path())) << schedule.LastError().toStdString();
    EXPECT_EQ(schedule.Events.size(), 1u);
    // Cutting three bytes takes away "p" and the CR LF, so the file ends in "Play=Sto". The load
    // must fail as a whole, not return true with an error for that line.
    ASSERT_TRUE(TestSupport::WriteAll(Path() + ".tmp", whole.left(whole.size() - 3)));
    EXPECT_FALSE(schedule.LoadFromFile(Path()));
}

} // namespace
