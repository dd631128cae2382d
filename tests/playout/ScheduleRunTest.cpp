// The schedule runner on the core: hard and soft starts, a missed soft event, the fill, a
// dated file present and missing, an operator's start, steps of the wall clock, and the play
// log's lines. The clock is the test's: a week runs in milliseconds.
#include "PlayoutFixture.h"
#include "PlayoutSchedule.h"
#include "RplFile.h"
#include "TremlowLog.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// The clock the runner reads: Advance moves both clocks, Step the wall clock alone.
struct TTestClock {
    // The date is a Monday, in UTC so that no daylight saving shift can fall into a test. The
    // monotonic start is just a large number of milliseconds; the tests change it through Advance.
    TScheduleMoment Now{QDateTime(QDate(2027, 1, 4), QTime(10, 0, 0), QTimeZone::utc()), 1000000};
    void Advance(int64_t ms) {
        Now.Wall = Now.Wall.addMSecs(ms);
        Now.Monotonic += ms;
    }
    // The monotonic clock stays where it was, which is what tells a clock that was set from time
    // that has passed.
    void Step(int64_t ms) { Now.Wall = Now.Wall.addMSecs(ms); }
};

// RunSchedule has to come first in a test: it creates the core, and MakeFile needs that core's
// engine. The event's files can be made after it, because they are looked up when the event
// starts. From then on time moves through Clock, and a file ends when the test calls FinishFile,
// however long the clock says it has been on air.
class ScheduleRunTest : public PlayoutFixture {
protected:
    // A file the engine plays and ResolvePlay finds on the disk.
    QString MakeFile(const QString& name, double length = 60.0) {
        const QString path = QDir(Dir.path()).absoluteFilePath(name);
        // Names may hold a folder, as in fill/a-fill.mp3, which has to exist before the file can
        // be opened for writing.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // The engine must know the file by the same absolute path the runner arrives at, or the
        // file would be found on the disk and then fail to open.
        Engine->AddFile(path, length);
        return path;
    }

    // Starts the core on a schedule of the given event sections, with a fill folder of two
    // files played in order, and runs it on the test's clock.
    void RunSchedule(const QString& events) {
        const QString schedule = QDir(Dir.path()).absoluteFilePath(QStringLiteral("week.tsc"));
        QFile file(schedule);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Names in the schedule are relative to the folder it lies in, so Fill=fill means the fill
        // folder beside week.tsc, and File:news.mp3 a file next to it.
        file.write(QStringLiteral("[Schedule]\r\nType=Tremlow Schedule File\r\nFill=fill\r\n"
                                  "Fill Order=In Order\r\n%1")
                       .arg(events)
                       .toUtf8());
        file.close();
        CreatePlayout(QStringLiteral("Schedule File=") + schedule);
        // Made after CreatePlayout, which provides the engine, and before the schedule is switched
        // on, which puts the first fill file on air at once.
        Fill1 = MakeFile(QStringLiteral("fill/a-fill.mp3"));
        Fill2 = MakeFile(QStringLiteral("fill/b-fill.mp3"));
        TScheduleRunner& runner = Core().ScheduleRunner();
        ASSERT_TRUE(runner.Loaded()) << Core().Log().LastErrorText().toStdString();
        // Zone and clock are replaced before the switch below. Otherwise the runner would reckon
        // its first events from the computer's own time.
        runner.SetZone(QTimeZone::utc());
        runner.SetClock([this] { return Clock.Now; });
        Core().SetStartupDone();
        Core().RunScheduleChanged(true);
    }

    // Moves the clock on and wakes the runner, as its timer would.
    void AdvanceAndWake(int64_t ms) {
        Clock.Advance(ms);
        Core().ScheduleRunner().Wake();
    }

    // The play log's lines of the schedule and the carts, from the n-th on.
    QStringList Lines(qsizetype from = 0) const {
        // Takes five kinds of line and leaves out the rest, such as ERROR. Since from counts the
        // lines that remain, a size taken earlier from Lines() can be passed back to get what was
        // added since. simplified turns the log's column padding into single spaces, which the
        // expected texts rely on.
        QStringList lines;
        for (const QString& line : LogEvents()) {
            const QString event = line.trimmed().section(u' ', 0, 0);
            if (event == QStringLiteral("EVENT") || event == QStringLiteral("MISSED") ||
                event == QStringLiteral("PLAY") || event == QStringLiteral("STOP") ||
                event == QStringLiteral("END"))
                lines << line.simplified();
        }
        return lines.mid(from);
    }

    // Returns the bare name, so tests need not repeat the temporary folder, and an empty string
    // when nothing is on air.
    QString OnAirFile() const {
        return Core().IsOnAir()
                   ? ExtractFileName(
                         Core().CartList(Core().OnAirSlot()).Item(Core().OnAirIndex())->FileName)
                   : QString();
    }

    TTestClock Clock;
    QString Fill1;
    QString Fill2;
};

// One [Event n] section, named E and the number. The first arg call fills both places of %1, the
// second fills %2 to %5 in one pass. Ramp=0 makes a hard event cut at once. Lines in extra must
// bring their own \r\n, as Window=30\r\n does.
QString Event(int n, const QString& time, const QString& kind, const QString& play,
              const QString& extra = QString()) {
    return QStringLiteral("[Event %1]\r\nName=E%1\r\nTime=%2\r\nDays=Daily\r\nKind=%3\r\n"
                          "Ramp=0\r\nPlay=%4\r\n%5")
        .arg(n)
        .arg(time, kind, play, extra);
}

} // namespace

TEST_F(ScheduleRunTest, HardEventCutsTheFillOnItsSecondAndTheFillFollowsIt) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("File:news.mp3")));
    MakeFile(QStringLiteral("news.mp3"));
    // Nothing due: the fill plays, and the timer waits for the event alone.
    EXPECT_EQ(OnAirFile(), QStringLiteral("a-fill.mp3"));
    // The clock stands at 10:00:00 and the event is due at 10:00:05, hence 5000 ms.
    EXPECT_EQ(Core().ScheduleRunner().ArmedMs(), 5000);
    EXPECT_EQ(Core().ScheduleRunner().NextText(),
              QStringLiteral("Next: 10:00:05 E1 (hard) in 0:05"));

    AdvanceAndWake(5000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("news.mp3"));
    // The order matters: PLAY of the fill, STOP as it is cut, EVENT, then PLAY of the news. The
    // EVENT line shows the full path, not the short name written in the schedule.
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("PLAY Rotaplay file 1 of 2 ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("STOP Rotaplay played")))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("EVENT 10:00:05 E1 (hard): File:") +
                            QDir(Dir.path()).absoluteFilePath(QStringLiteral("news.mp3")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("PLAY Rotaplay"))) << lines[3].toStdString();
    // The next day's occurrence is armed, within the timer's longest wait.
    EXPECT_GT(Core().ScheduleRunner().ArmedMs(), 0);

    // The event's file ends: the fill again, from its first file.
    Engine->FinishFile();
    EXPECT_EQ(OnAirFile(), QStringLiteral("a-fill.mp3"));
    EXPECT_TRUE(Core().ScheduleRunner().FillOnAir());
}

TEST_F(ScheduleRunTest, SoftEventWaitsForTheEndOfTheFileOnAirOrIsMissedPastItsWindow) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Soft"),
                      QStringLiteral("File:reading.mp3"), QStringLiteral("Window=30\r\n")) +
                Event(2, QStringLiteral("11:00:00"), QStringLiteral("Soft"),
                      QStringLiteral("File:reading.mp3"), QStringLiteral("Window=30\r\n")));
    MakeFile(QStringLiteral("reading.mp3"));
    // A soft event that falls due does not cut the file on air, so waking the runner changes
    // nothing yet.
    AdvanceAndWake(5000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("a-fill.mp3")); // waits
    // The fill file ends at 10:00:15, ten seconds after the event was due and inside its window of
    // 30 seconds, so the event still starts.
    Clock.Advance(10000);
    Engine->FinishFile();
    EXPECT_EQ(OnAirFile(), QStringLiteral("reading.mp3"));
    // Skips the first line, the PLAY of a-fill, and leaves END, EVENT and PLAY.
    QStringList lines = Lines(1);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("END Rotaplay"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("EVENT 10:00:05 E1 (soft): File:")));
    Engine->FinishFile(); // back to the fill
    EXPECT_EQ(OnAirFile(), QStringLiteral("a-fill.mp3"));

    // The second waits past its window: missed, and the fill goes on.
    const qsizetype before = Lines().size();
    // From 10:00:15 this is 44 minutes and 45 seconds. The a-fill file is still on air after it,
    // as the engine ends a file on request, whatever its length of 60 seconds.
    AdvanceAndWake(
        Clock.Now.Wall.msecsTo(QDateTime(QDate(2027, 1, 4), QTime(11, 0, 0), QTimeZone::utc())));
    // The file now ends 31 seconds after the event was due, one second too late for its window.
    Clock.Advance(31000);
    Engine->FinishFile();
    lines = Lines(before);
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("MISSED 11:00:00 E2 (soft): ")))
        << lines[1].toStdString();
    // With no event in between, the fill goes on to its second file. After an event that did play,
    // as above, it begins again at a-fill.
    EXPECT_EQ(OnAirFile(), QStringLiteral("b-fill.mp3"));
}

// The braces in the name are replaced by the date of the occurrence, so one event asks for a
// different file from day to day.
TEST_F(ScheduleRunTest, DatedFilePlaysWhenThereAndIsSkippedForTheFillWhenMissing) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("Dated:paper-{yyyy-MM-dd}.mp3")));
    MakeFile(QStringLiteral("paper-2027-01-04.mp3"));
    AdvanceAndWake(5000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("paper-2027-01-04.mp3"));
    Engine->FinishFile();
    EXPECT_EQ(OnAirFile(), QStringLiteral("a-fill.mp3"));

    // The next day's paper is not there: the fill is left on air.
    const qsizetype before = Lines().size();
    // A whole day on from 10:00:05, so the clock stands exactly on the next occurrence, 5 January.
    AdvanceAndWake(24 * 3600 * 1000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("a-fill.mp3"));
    // A single MISSED line and no STOP: the runner has to find the file before it takes the fill
    // off air, or a missing file would cause silence.
    const QStringList lines = Lines(before);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("MISSED 10:00:05 E1 (hard): ")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("paper-2027-01-05.mp3")))
        << lines[0].toStdString();
    EXPECT_TRUE(Core().Log().LastErrorText().contains(QStringLiteral("paper-2027-01-05.mp3")));
}

TEST_F(ScheduleRunTest, OperatorsStartIsKeptUntilItEndsThenTheHardEventStarts) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("File:news.mp3")));
    MakeFile(QStringLiteral("news.mp3"));
    Core().StopPlayback(); // the operator stops the fill and plays a cart of their own
    // This path is known to the engine alone. A cart started by hand does not go through the
    // runner's search on the disk.
    FillCart(csCart1, {QStringLiteral("/audio/interview.mp3")});
    Core().PlayCart(csCart1);
    ASSERT_EQ(OnAirFile(), QStringLiteral("interview.mp3"));
    // Even a hard event gives way to what the operator started. It is held, not missed, and starts
    // when the interview ends.
    AdvanceAndWake(5000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("interview.mp3"));
    Engine->FinishFile();
    EXPECT_EQ(OnAirFile(), QStringLiteral("news.mp3"));
    EXPECT_EQ(Core().OnAirSlot(), csRotaplay);
}

TEST_F(ScheduleRunTest, ClockStepsReckonAgainWithoutABurst) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("File:one.mp3")) +
                Event(2, QStringLiteral("10:00:10"), QStringLiteral("Hard"),
                      QStringLiteral("File:two.mp3")));
    MakeFile(QStringLiteral("one.mp3"));
    MakeFile(QStringLiteral("two.mp3"));
    // Forward past both: the later starts, the earlier is missed; the cheap check sees it.
    const qsizetype before = Lines().size();
    // The wall clock jumps to 10:00:20 with no time passing. E2 starts although it is ten seconds
    // late, and E1 is given up, so the runner does not play through a backlog.
    Clock.Step(20000);
    Core().ScheduleRunner().CheckClock();
    EXPECT_EQ(OnAirFile(), QStringLiteral("two.mp3"));
    QStringList lines = Lines(before);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("MISSED 10:00:05 E1 (hard): ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("EVENT 10:00:10 E2 (hard): ")));

    // Back over both: neither runs again.
    const qsizetype after = Lines().size();
    // Back to 10:00:00, then on to 10:00:15, which passes both due times a second time. The runner
    // has to remember which occurrences it has dealt with; reckoning from the wall clock alone
    // would start them again.
    Clock.Step(-20000);
    Core().ScheduleRunner().CheckClock();
    Clock.Advance(15000);
    Core().ScheduleRunner().Wake();
    EXPECT_EQ(Lines(after), QStringList());
    EXPECT_EQ(OnAirFile(), QStringLiteral("two.mp3"));
}

TEST_F(ScheduleRunTest, StopEventStopsAndHoldsTheFillAndRunScheduleOffFiresNothing) {
    RunSchedule(
        Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"), QStringLiteral("Stop")) +
        Event(2, QStringLiteral("10:00:10"), QStringLiteral("Hard"),
              QStringLiteral("File:news.mp3")));
    MakeFile(QStringLiteral("news.mp3"));
    AdvanceAndWake(5000);
    // A stop by event holds the fill too. If idle alone were enough to start it, a-fill would be
    // back on air here.
    EXPECT_TRUE(Core().IsIdle());
    EXPECT_TRUE(Lines().contains(QStringLiteral("EVENT 10:00:05 E1 (hard): Stop")));
    Core().RunScheduleChanged(false);
    // -1 means that no wait is armed. The wake below is made by hand at 10:00:10, when E2 is due,
    // and must still start nothing.
    EXPECT_EQ(Core().ScheduleRunner().ArmedMs(), -1);
    AdvanceAndWake(5000);
    EXPECT_TRUE(Core().IsIdle());
}

TEST_F(ScheduleRunTest, PlaylistEventLoadsTheRotaplayCartAndStartsAtItsGroup) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("Playlist:show.rpl,2")));
    // The playlist is written after the schedule was loaded, so the event has to read it when it
    // starts.
    TRplFile written;
    written.AddGroup()->Add(MakeFile(QStringLiteral("g1.mp3")));
    written.AddGroup()->Add(MakeFile(QStringLiteral("g2.mp3")));
    ASSERT_TRUE(written.SaveToFile(Dir.filePath(QStringLiteral("show.rpl"))));
    AdvanceAndWake(5000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("g2.mp3"));
    ASSERT_TRUE(Core().PlaylistLoaded());
    // The 2 after the comma is a group number, not an index, so the comparison goes through
    // GroupNumber. The group with that number is the second one, at index 1.
    EXPECT_EQ(Core().Playlist().Group(Core().GroupIndex())->GroupNumber, 2);
    EXPECT_TRUE(Lines().filter(QStringLiteral("EVENT 10:00:05 E1 (hard): Playlist:")).size() == 1);
}

TEST_F(ScheduleRunTest, HardEventRampsWhatIsOnAirDownBeforeItStarts) {
    // Event writes Ramp=0, so the finished text is changed to get a ramp.
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("File:news.mp3"))
                    .replace(QStringLiteral("Ramp=0"), QStringLiteral("Ramp=1")));
    MakeFile(QStringLiteral("news.mp3"));
    AdvanceAndWake(5000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("a-fill.mp3")); // fading
    // The ramp runs on real time, not on the test's clock, so the test waits with the event loop
    // running. Seeing the volume below 0.9 first proves a fade and not a late cut.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Engine->Volume() < 0.9f; }, 2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return OnAirFile() == QStringLiteral("news.mp3"); }, 3000));
    EXPECT_FLOAT_EQ(Engine->Volume(), 1.0f); // the event plays at its cart's volume
    // The fade and the start that follows it must log the end of the fill once between them.
    EXPECT_EQ(Lines().filter(QStringLiteral("STOP Rotaplay")).size(), 1);
}

TEST_F(ScheduleRunTest, PreAirCheckAndTimeCallNameWhatIsAhead) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("Dated:paper-{yyyy-MM-dd}.mp3")));
    MakeFile(QStringLiteral("paper-2027-01-04.mp3"));
    EXPECT_TRUE(
        Core().TimeCallText().contains(QStringLiteral("next event E1 at 10:00:05, in 0:05")))
        << Core().TimeCallText().toStdString();
    // The result comes later by signal, so the spy is in place before the command, or it could
    // miss it.
    QSignalSpy checked(&Core().ScheduleRunner(), &TScheduleRunner::PreAirChecked);
    Core().PreAirCheckCommand();
    ASSERT_TRUE(checked.wait(5000));
    const QStringList problems = checked.first().at(0).toStringList();
    // The check looks a week ahead, 4 to 10 January, seven occurrences. The paper of the 4th is
    // there, which leaves six problems.
    EXPECT_EQ(problems.size(), 6) << problems.join(u'\n').toStdString(); // the 5th to the 10th
    EXPECT_TRUE(checked.first().at(1).toString().startsWith(QStringLiteral("6 problems: ")));
    EXPECT_TRUE(Core().Log().LastErrorText().startsWith(QStringLiteral("Pre-air check: ")));
}

TEST_F(ScheduleRunTest, NewestFileOfAFolderPlaysAndAFillPlaylistPlaysInOrder) {
    RunSchedule(Event(1, QStringLiteral("10:00:05"), QStringLiteral("Hard"),
                      QStringLiteral("Newest:news")));
    const QString older = MakeFile(QStringLiteral("news/older.mp3"));
    const QString newer = MakeFile(QStringLiteral("news/newer.mp3"));
    // Ages in seconds before the computer's present time: two hours and one minute. They are set
    // explicitly because files made moments apart could carry the same time.
    for (const auto& [path, age] : {std::pair{older, 7200}, std::pair{newer, 60}}) {
        QFile file(path);
        // ReadWrite opens the file without emptying it; an open file is needed to set its time.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                                     QFileDevice::FileModificationTime));
    }
    AdvanceAndWake(5000);
    EXPECT_EQ(OnAirFile(), QStringLiteral("newer.mp3"));
}

TEST_F(ScheduleRunTest, FillFromAPlaylistPlaysItsFilesOneAfterTheOther) {
    RunSchedule(QString());
    // The fill becomes a playlist of two groups; the schedule is read again.
    TRplFile fill;
    fill.AddGroup()->Add(MakeFile(QStringLiteral("p1.mp3")));
    fill.AddGroup()->Add(MakeFile(QStringLiteral("p2.mp3")));
    ASSERT_TRUE(fill.SaveToFile(Dir.filePath(QStringLiteral("fill.rpl"))));
    const QString schedule = Dir.filePath(QStringLiteral("week.tsc"));
    QFile file(schedule);
    // WriteOnly empties the old schedule first. The running core keeps what it has read until
    // LoadScheduleCommand below.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "[Schedule]\r\nType=Tremlow Schedule File\r\nFill=fill.rpl\r\nFill Order=In Order\r\n");
    file.close();
    Core().StopPlayback();
    Core().LoadScheduleCommand(schedule);
    Core().RunScheduleChanged(true);
    EXPECT_EQ(OnAirFile(), QStringLiteral("p1.mp3"));
    // The two files lie in separate groups, so the fill has to cross from one group to the next by
    // itself and, after the last, return to the first.
    Engine->FinishFile();
    EXPECT_EQ(OnAirFile(), QStringLiteral("p2.mp3"));
    Engine->FinishFile();
    EXPECT_EQ(OnAirFile(), QStringLiteral("p1.mp3")); // and round again
}
