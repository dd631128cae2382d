#include "RplFile.h"
#include "Schedule.h"
#include "TestSupport.h"
#include "TremlowTypes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QTimeZone Berlin("Europe/Berlin");
const QString Mask = QStringLiteral("*.wav;*.mp3;*.ogg");

QDateTime At(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Berlin);
}

TScheduleEvent Event(const QString& name, QTime time, uint8_t days, TScheduleKind kind,
                     TScheduleAction action = saStop, const QString& target = {}) {
    TScheduleEvent event;
    event.Name = name;
    event.Time = time;
    event.Days = days;
    event.Kind = kind;
    event.Action = action;
    event.Target = target;
    return event;
}

constexpr uint8_t Mon = 1, Thu = 1 << 3, Sun = 1 << 6, Weekdays = 0x1F;

// A moment whose monotonic clock runs with the wall clock from `origin`.
TScheduleMoment Moment(const QDateTime& wall, const QDateTime& origin) {
    return {wall, origin.msecsTo(wall)};
}

std::vector<QDateTime> Times(const std::vector<TOccurrence>& occurrences) {
    std::vector<QDateTime> times;
    for (const TOccurrence& occurrence : occurrences)
        times.push_back(occurrence.When);
    return times;
}

TEST(ScheduleClockTest, BerlinIsKnown) {
    ASSERT_TRUE(Berlin.isValid()) << "the tzdata package is missing";
}

// The night the clocks go forward (2027-03-28, 02:00 -> 03:00): events inside the skipped
// hour start at 03:00:00, the first second after it; the days around keep their times.
TEST(ScheduleClockTest, SpringForwardStartsSkippedEventsAfterTheGap) {
    const std::vector<TScheduleEvent> events = {
        Event("Two", QTime(2, 0), AllScheduleDays, skHard),
        Event("Half past", QTime(2, 30), AllScheduleDays, skHard),
        Event("Three", QTime(3, 0), AllScheduleDays, skHard)};
    const auto found = Occurrences(events, Berlin, At(2027, 3, 27, 1, 0), At(2027, 3, 29, 4, 0));
    ASSERT_EQ(found.size(), 9u);
    const QDateTime afterGap = At(2027, 3, 28, 3, 0);
    EXPECT_EQ(afterGap.toUTC(), QDateTime(QDate(2027, 3, 28), QTime(1, 0), QTimeZone::utc()));
    EXPECT_EQ(found[3].When, afterGap);
    EXPECT_EQ(found[4].When, afterGap);
    EXPECT_EQ(found[5].When, afterGap);
    EXPECT_EQ((std::vector<int32_t>{found[3].Event, found[4].Event, found[5].Event}),
              (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(found[1].When, At(2027, 3, 27, 2, 30));
    EXPECT_EQ(found[7].When, At(2027, 3, 29, 2, 30));
    EXPECT_EQ(found[7].When.toUTC().time(), QTime(0, 30)); // summer time
}

// The night the clocks go back (2027-10-31, 03:00 -> 02:00): 02:30 happens twice by the
// clock, the event once, at the first; reckoning through the night starts it once.
TEST(ScheduleClockTest, FallBackRunsNoEventTwice) {
    const std::vector<TScheduleEvent> events = {
        Event("Half past", QTime(2, 30), AllScheduleDays, skHard)};
    const QDateTime first = OccurrenceOn(events[0], QDate(2027, 10, 31), Berlin);
    EXPECT_EQ(first.toUTC(), QDateTime(QDate(2027, 10, 31), QTime(0, 30), QTimeZone::utc()));

    const QDateTime origin = At(2027, 10, 30, 23, 0);
    TScheduleReckoner reckoner(events, Berlin);
    reckoner.Start(Moment(origin, origin));
    std::vector<QDateTime> started;
    for (QDateTime wall = origin; wall < origin.addSecs(6 * 3600); wall = wall.addSecs(60)) {
        const TReckoning reckoning = reckoner.Reckon(Moment(wall, origin));
        EXPECT_EQ(reckoning.ClockStep, 0.0);
        EXPECT_TRUE(reckoning.Missed.empty());
        for (const TOccurrence& occurrence : reckoning.StartNow)
            started.push_back(occurrence.When);
    }
    EXPECT_EQ(started, std::vector<QDateTime>{first});
}

// A step of the wall clock forward starts only the latest hard event that came due; the
// earlier hard one and a soft one past its window are missed with their reasons, a soft one
// still in its window waits. A step back repeats nothing.
TEST(ScheduleClockTest, ClockStepsNeitherBurstNorRepeat) {
    std::vector<TScheduleEvent> events = {Event("A", QTime(10, 0), AllScheduleDays, skHard),
                                          Event("B", QTime(11, 0), AllScheduleDays, skHard),
                                          Event("C", QTime(11, 30), AllScheduleDays, skSoft),
                                          Event("D", QTime(12, 10), AllScheduleDays, skSoft),
                                          Event("E", QTime(13, 0), AllScheduleDays, skHard)};
    events[3].Window = 1800;
    const QDateTime origin = At(2027, 1, 4, 9, 59);
    TScheduleReckoner reckoner(events, Berlin);
    EXPECT_EQ(reckoner.Start(Moment(origin, origin)).When, At(2027, 1, 4, 10, 0));

    // Forward: 09:59 -> 12:20 while a minute passed.
    TReckoning forward = reckoner.Reckon({At(2027, 1, 4, 12, 20), 60'000});
    EXPECT_DOUBLE_EQ(forward.ClockStep, 2 * 3600 + 20 * 60); // 2:21 by the wall, 1 min passed
    ASSERT_EQ(forward.StartNow.size(), 1u);
    EXPECT_EQ(forward.StartNow[0].Event, 1);
    ASSERT_EQ(forward.Waiting.size(), 1u);
    EXPECT_EQ(forward.Waiting[0].Event, 3);
    ASSERT_EQ(forward.Missed.size(), 2u);
    EXPECT_EQ(forward.Missed[0].Occurrence.Event, 0);
    EXPECT_EQ(forward.Missed[0].Reason, "replaced by B at 11:00:00");
    EXPECT_EQ(forward.Missed[1].Occurrence.Event, 2);
    EXPECT_EQ(forward.Missed[1].Reason,
              "its window of 10:00 ended at 11:40:00, 40:00 before it could start");
    EXPECT_EQ(forward.Next.When, At(2027, 1, 4, 13, 0));

    // Back: 12:20 -> 10:30 a minute later; then on past the old moments to E.
    const TReckoning back = reckoner.Reckon({At(2027, 1, 4, 10, 30), 120'000});
    EXPECT_LT(back.ClockStep, -6000.0);
    EXPECT_TRUE(back.StartNow.empty() && back.Waiting.empty() && back.Missed.empty());
    EXPECT_EQ(back.Next.When, At(2027, 1, 4, 13, 0));
    const TReckoning again = reckoner.Reckon({At(2027, 1, 4, 12, 59), 120'000 + 149 * 60'000});
    EXPECT_EQ(again.ClockStep, 0.0);
    EXPECT_TRUE(again.StartNow.empty() && again.Waiting.empty() && again.Missed.empty());
    const TReckoning atE = reckoner.Reckon({At(2027, 1, 4, 13, 0), 120'000 + 150 * 60'000});
    ASSERT_EQ(atE.StartNow.size(), 1u);
    EXPECT_EQ(atE.StartNow[0].Event, 4);
}

// A step of a month lists only the last week: one start, six missed, no flood of lines.
TEST(ScheduleClockTest, LongStepReckonsTheLastWeekOnly) {
    const QDateTime origin = At(2027, 1, 4, 12, 0);
    TScheduleReckoner reckoner({Event("News", QTime(18, 0), AllScheduleDays, skHard)}, Berlin);
    reckoner.Start(Moment(origin, origin));
    const TReckoning reckoning = reckoner.Reckon({origin.addDays(30), 1000});
    ASSERT_EQ(reckoning.StartNow.size(), 1u);
    EXPECT_EQ(reckoning.StartNow[0].When, At(2027, 2, 2, 18, 0));
    EXPECT_EQ(reckoning.Missed.size(), 6u);
    EXPECT_EQ(reckoning.Next.When, At(2027, 2, 3, 18, 0));
}

// From/Until and dates bound an event; days and dates add up.
TEST(ScheduleClockTest, DaysDatesAndLimits) {
    TScheduleEvent event = Event("Book", QTime(17, 0), Thu, skSoft);
    event.Dates = {QDate(2027, 1, 9)}; // a Saturday
    event.From = QDate(2027, 1, 7);
    event.Until = QDate(2027, 1, 14);
    const auto found = Occurrences({event}, Berlin, At(2027, 1, 1, 0, 0), At(2027, 2, 1, 0, 0));
    EXPECT_EQ(Times(found), (std::vector<QDateTime>{At(2027, 1, 7, 17, 0), At(2027, 1, 9, 17, 0),
                                                    At(2027, 1, 14, 17, 0)}));
}

class ScheduleFolderTest : public ::testing::Test {
protected:
    QString Make(const QString& name, const QDateTime& modified = {}) const {
        const QString path = mDir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush(); // else the write at close would set the time again
        if (modified.isValid()) {
            EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        return path;
    }
    QString Path(const QString& name) const { return mDir.filePath(name); }

    QTemporaryDir mDir;
};

// Each action resolves to its file, or says why not.
TEST_F(ScheduleFolderTest, ResolvingWhatAnEventPlays) {
    const QDateTime thursday = At(2027, 1, 7, 17, 0);
    Make("paper-2027-01-06.mp3");
    Make("paper-20270107.mp3");
    Make("news/old.mp3", At(2027, 1, 1, 8, 0));
    Make("news/new.ogg", At(2027, 1, 7, 8, 0));
    Make("news/newer.txt", At(2027, 1, 7, 9, 0));
    TRplFile playlist;
    playlist.AddGroup()->GroupNumber = 3;
    ASSERT_TRUE(playlist.SaveToFile(Path("book.rpl")));

    struct TCase {
        TScheduleAction Action;
        QString Target;
        int32_t Number;   // group or day offset
        QString Expected; // the file (relative to the folder), or "!" and the reason
    };
    const TCase cases[] = {
        {saDated, "paper-{yyyy-MM-dd}.mp3", -1, "paper-2027-01-06.mp3"},
        {saDated, "paper-{yyyyMMdd}.mp3", 0, "paper-20270107.mp3"},
        {saDated, "paper-{yyyy-MM-dd}.mp3", 0, "!no file paper-2027-01-07.mp3"},
        {saNewest, "news", 0, "news/new.ogg"},
        {saNewest, "nothing", 0, "!no folder nothing"},
        {saFile, "news/old.mp3", 0, "news/old.mp3"},
        {saFile, "news", 0, "!news is no regular file"},
        {saFile, "gone.mp3", 0, "!no file gone.mp3"},
        {saPlaylist, "book.rpl", 0, "book.rpl"},
        {saPlaylist, "book.rpl", 7, "!no group 7 in book.rpl"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target.toStdString());
        TScheduleEvent event = Event("X", QTime(17, 0), Thu, skHard, c.Action, c.Target);
        (c.Action == saPlaylist ? event.Group : event.DayOffset) = c.Number;
        const TResolvedPlay play = ResolvePlay(event, thursday, mDir.path(), Mask);
        if (c.Expected.startsWith(u'!')) {
            EXPECT_FALSE(play.Ok);
            EXPECT_EQ(play.Reason, c.Expected.mid(1));
        } else {
            EXPECT_TRUE(play.Ok) << play.Reason.toStdString();
            EXPECT_EQ(play.FileName, Path(c.Expected));
        }
    }
    TScheduleEvent first = Event("X", QTime(17, 0), Thu, skHard, saPlaylist, Path("book.rpl"));
    EXPECT_EQ(ResolvePlay(first, thursday, {}, Mask).Group, 3);
    EXPECT_TRUE(ResolvePlay(Event("S", QTime(1, 0), Thu, skHard), thursday, {}, Mask).Ok);
}

// The pre-air check names each problem by day, time and event, and sums them up.
TEST_F(ScheduleFolderTest, PreAirCheckListsProblems) {
    Make("paper-2027-01-06.mp3");
    Make("news.mp3");
    Make("broken.mp3");
    TScheduleFile schedule;
    schedule.Events = {
        Event("Heritage", QTime(17, 0), Thu, skSoft, saDated, Path("paper-{yyyy-MM-dd}.mp3")),
        Event("News", QTime(18, 0), AllScheduleDays, skHard, saFile, Path("news.mp3")),
        Event("Broken", QTime(19, 0), Thu, skHard, saFile, Path("broken.mp3")),
        Event("Long", QTime(20, 0), Thu, skHard, saFile, Path("news.mp3")),
        Event("Late", QTime(22, 0), Thu, skHard, saStop)};
    const QHash<QString, double> lengths = {{Path("news.mp3"), 300.0},
                                            {Path("paper-2027-01-06.mp3"), 4600.0}};
    const TPreAirLengthReader readLength = [&](const QString& file) {
        return lengths.value(file, -1.0);
    };
    // Thursday: Heritage's file is missing, Broken is unreadable; Long (news.mp3, 5 min)
    // fits its two hours.
    auto problems =
        PreAirCheck(schedule, Berlin, At(2027, 1, 7, 0, 0), At(2027, 1, 8, 0, 0), Mask, readLength);
    EXPECT_EQ(PreAirSummary(problems),
              "2 problems: Thursday 17:00 Heritage: no file paper-2027-01-07.mp3; "
              "Thursday 19:00 Broken: cannot read the length of broken.mp3");

    // With the reading recorded the day before, it is there but runs past the news.
    schedule.Events[0].DayOffset = -1;
    problems = PreAirCheck(schedule, Berlin, At(2027, 1, 7, 16, 0), At(2027, 1, 7, 18, 30), Mask,
                           readLength);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Text, "Thursday 17:00 Heritage: 16:40 over, News at 18:00 cuts it off");
    EXPECT_EQ(problems[0].Occurrence.When, At(2027, 1, 7, 17, 0));
    EXPECT_EQ(PreAirSummary({}), "No problems");
    EXPECT_EQ(PreAirSummary({problems[0]}),
              "1 problem: Thursday 17:00 Heritage: 16:40 over, News at 18:00 cuts it off");
}

TEST(ScheduleTextTest, FitAndLogTexts) {
    const TScheduleEvent news = Event("News", QTime(18, 0), AllScheduleDays, skHard);
    const QDateTime six = At(2027, 1, 7, 18, 0);
    // The count-down rounds up, as every count-down does; the fit to the nearest second.
    EXPECT_EQ(NextEventText(news, six, 753.2), "Next: 18:00 News (hard) in 12:34");
    EXPECT_EQ(FitText(663.3, 753.2), "1:30 short");
    EXPECT_EQ(FitText(883.1, 753.2), "2:10 over");
    EXPECT_EQ(FitText(753.0, 753.2), "on time");
    EXPECT_EQ(NextEventSpoken(news, six, 753.2, 663.3),
              "next event News at 18:00, in 12:34, 1:30 to fill");
    EXPECT_EQ(NextEventSpoken(news, six, 753.2, 883.1),
              "next event News at 18:00, in 12:34, 2:10 over");
    EXPECT_EQ(EventLogName, "EVENT");
    EXPECT_EQ(MissedLogName, "MISSED");
    EXPECT_EQ(EventLogText(news, six, "File:/audio/news.mp3"),
              "18:00:00 News (hard): File:/audio/news.mp3");
    const TScheduleEvent talk = Event("Talk", QTime(12, 0, 30), AllScheduleDays, skSoft);
    EXPECT_EQ(MissedLogText(talk, At(2027, 1, 7, 12, 0, 30), "no file talk.mp3"),
              "12:00:30 Talk (soft): no file talk.mp3");
    EXPECT_EQ(ScheduleMomentText(At(2027, 1, 10, 23, 0, 30)), "Sunday 23:00:30");
}

// A week of the schedule as the playout core runs it: it wakes at the next occurrence, at
// the end of the programme on air and at the end of a waiting soft event's window; hard
// events start at once, soft ones when nothing is on air.
class WeekSimulation {
public:
    WeekSimulation(std::vector<TScheduleEvent> events, QHash<QString, double> lengths)
        : mEvents(events)
        , mLengths(std::move(lengths))
        , mReckoner(std::move(events), Berlin) {}

    void Run(const QDateTime& from, const QDateTime& until) {
        mOrigin = from;
        TOccurrence next = mReckoner.Start(Moment(from, from));
        for (;;) {
            QDateTime wake = next.When;
            const auto earliest = [&wake](const QDateTime& moment) {
                if (!wake.isValid() || moment < wake)
                    wake = moment;
            };
            if (mOnAirUntil.isValid())
                earliest(mOnAirUntil);
            if (mWaiting)
                earliest(WaitEnd().addSecs(1));
            if (!wake.isValid() || wake > until)
                return;
            mNow = wake;
            ++mWakes;
            if (mOnAirUntil.isValid() && mNow >= mOnAirUntil)
                mOnAirUntil = {};
            const TReckoning reckoning = mReckoner.Reckon(Moment(mNow, mOrigin));
            for (const TMissedOccurrence& missed : reckoning.Missed)
                LogMissed(missed.Occurrence, missed.Reason);
            for (const TOccurrence& occurrence : reckoning.StartNow) {
                if (mWaiting)
                    LogMissed(*mWaiting, QStringLiteral("replaced by ") + EventOf(occurrence).Name);
                mWaiting.reset();
                StartEvent(occurrence);
            }
            for (const TOccurrence& occurrence : reckoning.Waiting) {
                if (mWaiting)
                    LogMissed(*mWaiting, QStringLiteral("replaced by ") + EventOf(occurrence).Name);
                mWaiting = occurrence;
            }
            if (mWaiting) {
                QString reason;
                if (!SoftStartVerdict(EventOf(*mWaiting), *mWaiting, mNow, reason)) {
                    LogMissed(*mWaiting, reason);
                    mWaiting.reset();
                } else if (!mOnAirUntil.isValid()) {
                    StartEvent(*mWaiting);
                    mWaiting.reset();
                }
            }
            next = reckoning.Next;
        }
    }

    QStringList Log;
    int mWakes = 0;

private:
    const TScheduleEvent& EventOf(const TOccurrence& occurrence) const {
        return mEvents[static_cast<size_t>(occurrence.Event)];
    }
    QDateTime WaitEnd() const { return mWaiting->When.addSecs(EventOf(*mWaiting).Window); }

    void Line(const QString& name, const QString& text) {
        Log << mNow.toString(QStringLiteral("ddd HH:mm:ss ")) + name + u' ' + text;
    }
    void LogMissed(const TOccurrence& occurrence, const QString& reason) {
        Line(MissedLogName, MissedLogText(EventOf(occurrence), occurrence.When, reason));
    }
    void StartEvent(const TOccurrence& occurrence) {
        const TScheduleEvent& event = EventOf(occurrence);
        const TResolvedPlay play = ResolvePlay(event, occurrence.When, {}, Mask);
        if (!play.Ok) {
            LogMissed(occurrence, play.Reason); // the fill plays instead
            return;
        }
        const QString playing =
            play.FileName.isEmpty() ? event.PlayText() : ExtractFileName(play.FileName);
        Line(EventLogName, EventLogText(event, occurrence.When, playing));
        mOnAirUntil =
            event.Action == saStop
                ? QDateTime()
                : mNow.addMSecs(static_cast<qint64>(mLengths.value(play.FileName) * 1000));
    }

    std::vector<TScheduleEvent> mEvents;
    QHash<QString, double> mLengths;
    TScheduleReckoner mReckoner;
    QDateTime mOrigin;
    QDateTime mNow;
    QDateTime mOnAirUntil;
    std::optional<TOccurrence> mWaiting;
};

// Monday 2027-01-04 to Sunday 2027-01-10: the paper at 09:00 on weekdays (missing on
// Thursday), a long Monday show that makes the soft 12:00 talk miss its window, the
// Thursday and Sunday book chapter soft after the afternoon programme, news every evening.
TEST_F(ScheduleFolderTest, SimulatedWeek) {
    for (const QString day : {"04", "05", "06", "08"})
        Make("paper-2027-01-" + day + ".mp3");
    for (const QString name : {"news.mp3", "long.mp3", "talk.mp3", "heritage.mp3", "pm.mp3"})
        Make(name);
    std::vector<TScheduleEvent> events = {
        Event("Paper", QTime(9, 0), Weekdays, skHard, saDated, Path("paper-{yyyy-MM-dd}.mp3")),
        Event("Long", QTime(11, 0), Mon, skHard, saFile, Path("long.mp3")),
        Event("Talk", QTime(12, 0), AllScheduleDays, skSoft, saFile, Path("talk.mp3")),
        Event("Afternoon", QTime(16, 30), Thu | Sun, skHard, saFile, Path("pm.mp3")),
        Event("Heritage", QTime(17, 0), Thu, skSoft, saFile, Path("heritage.mp3")),
        Event("News", QTime(18, 0), AllScheduleDays, skHard, saFile, Path("news.mp3")),
        Event("Close", QTime(23, 0), Sun, skHard, saStop)};
    events[4].Dates = {QDate(2027, 1, 10)};
    events[4].Time = QTime(16, 50);
    events[4].Window = 20 * 60;
    const QHash<QString, double> lengths = {{Path("long.mp3"), 75 * 60.0},
                                            {Path("talk.mp3"), 20 * 60.0},
                                            {Path("pm.mp3"), 35 * 60.0},
                                            {Path("heritage.mp3"), 40 * 60.0},
                                            {Path("news.mp3"), 5 * 60.0},
                                            {Path("paper-2027-01-04.mp3"), 3600.0},
                                            {Path("paper-2027-01-05.mp3"), 3600.0},
                                            {Path("paper-2027-01-06.mp3"), 3600.0},
                                            {Path("paper-2027-01-08.mp3"), 3600.0}};
    WeekSimulation week(events, lengths);
    week.Run(At(2027, 1, 4, 0, 0), At(2027, 1, 11, 0, 0));
    const QString log = week.Log.join(u'\n');
    SCOPED_TRACE(log.toStdString());

    EXPECT_EQ(week.Log.filter(" EVENT 18:00:00 News (hard): news.mp3").size(), 7);
    EXPECT_EQ(week.Log.filter("Paper (hard): paper-").size(), 4);
    EXPECT_TRUE(week.Log.contains(
        "Thu 09:00:00 MISSED 09:00:00 Paper (hard): no file paper-2027-01-07.mp3"));
    // Monday: the long show runs to 12:15, the talk's window ends at 12:10.
    EXPECT_TRUE(week.Log.contains("Mon 12:10:01 MISSED 12:00:00 Talk (soft): its window of 10:00 "
                                  "ended at 12:10:00, 0:01 before it could start"));
    // Every other day the talk starts at noon, nothing being on air.
    EXPECT_EQ(week.Log.filter(" EVENT 12:00:00 Talk (soft): talk.mp3").size(), 6);
    EXPECT_TRUE(week.Log.contains("Tue 12:00:00 EVENT 12:00:00 Talk (soft): talk.mp3"));
    // Thursday and Sunday the chapter is due at 16:50, during the afternoon programme, and
    // starts when that ends at 17:05, within its window of 20 minutes.
    EXPECT_TRUE(week.Log.contains("Thu 17:05:00 EVENT 16:50:00 Heritage (soft): heritage.mp3"));
    EXPECT_TRUE(week.Log.contains("Sun 17:05:00 EVENT 16:50:00 Heritage (soft): heritage.mp3"));
    EXPECT_TRUE(week.Log.contains("Sun 23:00:00 EVENT 23:00:00 Close (hard): Stop"));
    EXPECT_EQ(week.Log.filter("MISSED").size(), 2);
    // It woke for events and ends only, never in between.
    EXPECT_LT(week.mWakes, 80);
}

} // namespace
