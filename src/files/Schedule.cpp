/*
 * Works out when scheduled events fall due, what to do about those that have, which file an event
 * plays, and the texts that report it. Everything about time rests on Occurrences, which lists the
 * real moments of all events in a span. TScheduleReckoner asks it, at each reading of the clock,
 * for the span since the last reading and sorts the result into start, wait and missed.
 * PreAirCheck uses the same list for a span ahead and resolves each target as ResolvePlay does at
 * any other time, so it finds missing files and overruns beforehand.
 */
#include "Schedule.h"

#include "CommonUtils.h"
#include "RplFile.h"
#include "TremlowTypes.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

const QString EventLogName = QStringLiteral("EVENT");
const QString MissedLogName = QStringLiteral("MISSED");

namespace {

constexpr int64_t SecondsPerDay = 24 * 60 * 60;

// Monday first, to match QDate::dayOfWeek, which runs from 1 for Monday to 7 for Sunday;
// ScheduleMomentText subtracts 1 to index it.
constexpr std::array<const char*, 7> DayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};

QDateTime UtcFromSeconds(int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// "18:00", or "18:00:30" when the seconds are not 0.
QString ClockText(const QTime& time) {
    return time.toString(time.second() == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
}

QString KindText(const TScheduleEvent& event) {
    return event.Kind == skHard ? QStringLiteral("hard") : QStringLiteral("soft");
}

QString ReplacedReason(const TScheduleEvent& later, const TOccurrence& occurrence) {
    return QStringLiteral("replaced by ") + later.Name + QStringLiteral(" at ") +
           occurrence.When.toString(QStringLiteral("HH:mm:ss"));
}

QDateTime WindowEnd(const TScheduleEvent& event, const TOccurrence& occurrence) {
    return occurrence.When.addSecs(event.Window);
}

// Why a path names no file the engine could open, or empty when it names one.
QString FileProblem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no file ") + ExtractFileName(path);
    if (!info.isFile())
        return ExtractFileName(path) + QStringLiteral(" is no regular file");
    return {};
}

// Without a base folder a relative path is returned as it is.
QString Absolute(const QString& path, const QString& baseFolder) {
    if (baseFolder.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(baseFolder).filePath(path);
}

TResolvedPlay Unresolved(const QString& reason) {
    TResolvedPlay result;
    result.Reason = reason;
    return result;
}

TResolvedPlay ResolvedFile(const QString& path) {
    const QString problem = FileProblem(path);
    if (!problem.isEmpty())
        return Unresolved(problem);
    TResolvedPlay result;
    result.Ok = true;
    result.FileName = path;
    return result;
}

// The result carries a group's number, not its position. Group 0 in the event stands for the first
// group in the file, whatever its number: if the file starts with [Group 5], the result says 5.
// The playlist is loaded here only to check that the group exists.
TResolvedPlay ResolvePlaylist(const TScheduleEvent& event, const QString& path) {
    TResolvedPlay result = ResolvedFile(path);
    if (!result.Ok)
        return result;
    TRplFile playlist;
    if (!playlist.LoadFromFile(path))
        return Unresolved(playlist.LastError());
    const QString name = ExtractFileName(path);
    if (event.Group == 0) {
        if (playlist.GroupCount() == 0)
            return Unresolved(QStringLiteral("no group in ") + name);
        result.Group = playlist.Group(0)->GroupNumber;
    } else {
        if (playlist.IndexOfGroup(event.Group) < 0)
            return Unresolved(QStringLiteral("no group %1 in ").arg(event.Group) + name);
        result.Group = event.Group;
    }
    return result;
}

TResolvedPlay ResolveNewest(const QString& folder, const QString& fileMask) {
    const QString name = ExtractFileName(folder);
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir())
        return Unresolved(QStringLiteral("no folder ") + name);
    QFileInfo newest;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (!info.isFile() || !MatchesFileMask(info.fileName(), fileMask))
            continue;
        // A default QFileInfo does not exist, so the first match is taken without comparing. Of
        // two files with the same time the one with the greater name wins, which makes the choice
        // independent of the order the folder is listed in.
        if (!newest.exists() || info.lastModified() > newest.lastModified() ||
            (info.lastModified() == newest.lastModified() && info.fileName() > newest.fileName()))
            newest = info;
    }
    if (!newest.exists())
        return Unresolved(QStringLiteral("no audio file in folder ") + name);
    // Checked once more, as the file may have gone since the folder was listed.
    return ResolvedFile(newest.filePath());
}

} // namespace

// Gives a null time when the event does not fall on date. Otherwise there is exactly one moment
// per date, also on days when the clocks change: the first of two, or the jump itself when the
// local time is skipped.
QDateTime OccurrenceOn(const TScheduleEvent& event, const QDate& date, const QTimeZone& zone) {
    if (!event.OccursOn(date))
        return {};
    // The local time read as if it were UTC, less each offset the zone has around it: the
    // candidates whose offset is the zone's at that instant are the real moments.
    const int64_t naive = QDateTime(date, event.Time, QTimeZone::utc()).toSecsSinceEpoch();
    // A day to either side lands before and after a clock change on this date. On ordinary days
    // both offsets are equal and the first candidate fits.
    const int before = zone.offsetFromUtc(UtcFromSeconds(naive - SecondsPerDay));
    const int after = zone.offsetFromUtc(UtcFromSeconds(naive + SecondsPerDay));
    // Clocks going back from +2 h to +1 h at 01:00 UTC show 02:30 twice. The +2 h candidate is
    // 00:30 UTC, where +2 h still holds, so the first 02:30 is returned and the second is never
    // tried.
    for (const int offset : {std::max(before, after), std::min(before, after)}) {
        const QDateTime candidate = UtcFromSeconds(naive - offset);
        if (zone.offsetFromUtc(candidate) == offset)
            return candidate.toTimeZone(zone); // the larger offset first: the earlier moment
    }
    // Inside the skipped hour: the moment the clocks jumped.
    const QTimeZone::OffsetData jump =
        zone.nextTransition(UtcFromSeconds(naive - 2 * SecondsPerDay));
    // Clocks going forward from +1 h to +2 h at 01:00 UTC have no 02:30. The candidates are 00:30
    // UTC, where +1 h holds, and 01:30 UTC, where +2 h holds; neither fits its own offset, so the
    // event moves to 01:00 UTC, which is 03:00 local time.
    return jump.atUtc.toTimeZone(zone);
}

// The span excludes after and includes upTo. Calls that use one upTo as the next after therefore
// neither repeat an occurrence nor lose one on the border. An invalid or empty span gives an empty
// list.
std::vector<TOccurrence> Occurrences(const std::vector<TScheduleEvent>& events,
                                     const QTimeZone& zone, const QDateTime& after,
                                     const QDateTime& upTo) {
    std::vector<TOccurrence> result;
    if (!after.isValid() || !upTo.isValid() || upTo <= after)
        return result;
    // Bounds the walk over the dates; occurrences past the cap are left out without any sign to
    // the caller.
    const QDateTime last = std::min(upTo, after.addDays(MaxOccurrenceSpanDays));
    // A day more on each side: a moment near midnight may belong to the next or last date.
    const QDate lastDate = last.toTimeZone(zone).date().addDays(1);
    for (QDate date = after.toTimeZone(zone).date().addDays(-1); date <= lastDate;
         date = date.addDays(1))
        for (size_t i = 0; i < events.size(); ++i) {
            const QDateTime when = OccurrenceOn(events[i], date, zone);
            if (when.isValid() && when > after && when <= last)
                result.push_back({when, static_cast<int32_t>(i)});
        }
    // Reckon relies on this order. At equal moments the event further down the list comes last, so
    // of two hard events at 18:00 that one starts and the other is reported as replaced.
    std::stable_sort(result.begin(), result.end(), [](const TOccurrence& a, const TOccurrence& b) {
        return a.When < b.When || (a.When == b.When && a.Event < b.Event);
    });
    return result;
}

// The steady clock does not follow changes to the wall clock, so comparing the two readings later
// shows whether the wall clock was set.
TScheduleMoment CurrentScheduleMoment() {
    const auto monotonic = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return {QDateTime::currentDateTime(), static_cast<int64_t>(monotonic.count())};
}

TScheduleReckoner::TScheduleReckoner(std::vector<TScheduleEvent> events, QTimeZone zone)
    : mEvents(std::move(events))
    , mZone(std::move(zone)) {}

// Each span starts at moment and Occurrences sorts its result, so the first entry of the first
// non-empty span is the earliest of all. A weekly event turns up within the 8 days at the latest.
// With nothing in any span the result is a default TOccurrence.
TOccurrence TScheduleReckoner::NextAfter(const QDateTime& moment) const {
    // Near spans first: a station's next event is mostly within the day, and a year's
    // occurrences of every event would cost the thread that runs the schedule.
    for (const int days : {2, 8, 366}) {
        const auto next = Occurrences(mEvents, mZone, moment, moment.addDays(days));
        if (!next.empty())
            return next.front();
    }
    return {};
}

// Nothing up to and including now will be reported: reckoning begins right after it.
TOccurrence TScheduleReckoner::Start(const TScheduleMoment& now) {
    mLast = now;
    mReckoned = now.Wall;
    return NextAfter(mReckoned);
}

// mReckoned is the wall time up to which occurrences have been dealt with; mLast is the previous
// reading, used only to detect clock steps. Without an earlier Start the first call just starts
// and reports nothing due.
TReckoning TScheduleReckoner::Reckon(const TScheduleMoment& now) {
    TReckoning result;
    if (!mReckoned.isValid()) {
        result.Next = Start(now);
        return result;
    }
    // Wall time passed less monotonic time passed, both in milliseconds. If the wall clock moved
    // 3610 s while 10 s really went by, step is 3600: the clock was put forward an hour. A
    // negative step means it was put back.
    const double step =
        static_cast<double>(mLast.Wall.msecsTo(now.Wall) - (now.Monotonic - mLast.Monotonic)) /
        1000.0;
    if (std::abs(step) > ClockStepTolerance)
        result.ClockStep = step;
    mLast = now;
    // mReckoned stays where it was. With 18:05 reckoned and the clock set back to 17:30, the 18:00
    // event does not start twice, and Next is looked for after 18:05. mLast has already moved on,
    // so the step is reported once.
    if (now.Wall <= mReckoned) { // stepped back (or no time passed): nothing comes due again
        result.Next = NextAfter(mReckoned);
        return result;
    }
    // After a step of more than a week only the last week is reckoned: older occurrences
    // would be nothing but a flood of MISSED lines.
    const QDateTime after = std::max(mReckoned, now.Wall.addDays(-MaxReckonedDays));
    const std::vector<TOccurrence> due = Occurrences(mEvents, mZone, after, now.Wall);
    mReckoned = now.Wall;

    // The latest hard occurrence starts; everything due before it is replaced by it.
    std::ptrdiff_t hard = -1;
    // due is in time order, so the last hit is the latest hard occurrence.
    for (size_t i = 0; i < due.size(); ++i)
        if (mEvents[static_cast<size_t>(due[i].Event)].Kind == skHard)
            hard = static_cast<std::ptrdiff_t>(i);
    std::vector<TOccurrence> soft;
    // Only soft occurrences strictly before the hard one are replaced by it. Say a soft one at
    // 17:50, a hard one and a soft one at 18:00 are all due: 17:50 is missed, the hard one starts,
    // and the 18:00 soft one may still wait if its window is open.
    for (size_t i = 0; i < due.size(); ++i) {
        const TOccurrence& occurrence = due[i];
        const TScheduleEvent& event = mEvents[static_cast<size_t>(occurrence.Event)];
        if (static_cast<std::ptrdiff_t>(i) == hard)
            result.StartNow.push_back(occurrence);
        else if (hard >= 0 && (event.Kind == skHard || occurrence.When < due[hard].When))
            result.Missed.push_back(
                {occurrence,
                 ReplacedReason(mEvents[static_cast<size_t>(due[hard].Event)], due[hard])});
        else if (QString reason; !SoftStartVerdict(event, occurrence, now.Wall, reason))
            result.Missed.push_back({occurrence, reason});
        else
            soft.push_back(occurrence);
    }
    // Of the soft occurrences still in their window, the latest waits.
    for (size_t i = 0; i + 1 < soft.size(); ++i)
        result.Missed.push_back(
            {soft[i],
             ReplacedReason(mEvents[static_cast<size_t>(soft.back().Event)], soft.back())});
    // At most one occurrence waits per call; the earlier soft ones have just been put under
    // Missed.
    if (!soft.empty())
        result.Waiting.push_back(soft.back());
    // The two passes above append to Missed in turn, so it is not yet in time order.
    std::stable_sort(result.Missed.begin(), result.Missed.end(),
                     [](const TMissedOccurrence& a, const TMissedOccurrence& b) {
                         return a.Occurrence.When < b.Occurrence.When;
                     });
    result.Next = NextAfter(mReckoned);
    return result;
}

// The last second of the window still counts: with 18:00 and a Window of 600 the event may start
// at 18:10:00 but not at 18:10:01. reason is emptied when the answer is yes.
bool SoftStartVerdict(const TScheduleEvent& event, const TOccurrence& occurrence,
                      const QDateTime& now, QString& reason) {
    const QDateTime end = WindowEnd(event, occurrence);
    if (now <= end) {
        reason.clear();
        return true;
    }
    reason = QStringLiteral("its window of ") + FormatDuration(event.Window) +
             QStringLiteral(" ended at ") +
             end.toTimeZone(occurrence.When.timeZone()).toString(QStringLiteral("HH:mm:ss")) +
             QStringLiteral(", ") + FormatDuration(static_cast<double>(end.secsTo(now))) +
             QStringLiteral(" before it could start");
    return false;
}

// "*.mp3; *.flac" gives two masks, and matching either is enough. Untrimmed, the space would be
// part of the second pattern and no ordinary name would match it.
bool MatchesFileMask(const QString& fileName, const QString& fileMask) {
    QStringList masks;
    for (const QString& mask : fileMask.split(u';', Qt::SkipEmptyParts))
        masks << mask.trimmed();
    return QDir::match(masks, fileName);
}

TResolvedPlay ResolvePlay(const TScheduleEvent& event, const QDateTime& when,
                          const QString& baseFolder, const QString& fileMask) {
    const QString target = Absolute(event.Target, baseFolder);
    switch (event.Action) {
    case saPlaylist:
        return ResolvePlaylist(event, target);
    case saFile:
        return ResolvedFile(target);
    case saNewest:
        return ResolveNewest(target, fileMask);
    case saDated: {
        // The date is the one in the zone of when. With DayOffset -1 an event at Monday 00:05
        // looks for Sunday's file. The replacements run over the whole path, so a placeholder may
        // also stand in a folder name, or occur several times.
        const QDate date = when.date().addDays(event.DayOffset);
        QString path = target;
        path.replace(QStringLiteral("{yyyy-MM-dd}"), date.toString(QStringLiteral("yyyy-MM-dd")));
        path.replace(QStringLiteral("{yyyyMMdd}"), date.toString(QStringLiteral("yyyyMMdd")));
        return ResolvedFile(path);
    }
    // Stopping needs no file, so it counts as resolved with an empty FileName.
    case saStop:
        break;
    }
    TResolvedPlay result;
    result.Ok = true;
    return result;
}

// when must be valid: an invalid date has dayOfWeek 0, for which the table has no name.
QString ScheduleMomentText(const QDateTime& when) {
    return QLatin1StringView(DayNames[static_cast<size_t>(when.date().dayOfWeek() - 1)]) + u' ' +
           ClockText(when.time());
}

std::vector<TPreAirProblem> PreAirCheck(const TScheduleFile& schedule, const QTimeZone& zone,
                                        const QDateTime& from, const QDateTime& upTo,
                                        const QString& fileMask,
                                        const TPreAirLengthReader& readLength) {
    std::vector<TPreAirProblem> problems;
    // Relative targets count from the schedule file's own folder. A schedule without a file name
    // has none, so they stay relative.
    const QString base =
        schedule.FileName().isEmpty() ? QString() : QFileInfo(schedule.FileName()).absolutePath();
    const auto& events = schedule.Events;
    // The hard events that can cut a programme off, a day past the end of the check.
    std::vector<TOccurrence> hard;
    // The extra day lets a programme near the end of the check be measured against a hard event
    // that comes after it.
    for (const TOccurrence& occurrence : Occurrences(events, zone, from, upTo.addDays(1)))
        if (events[static_cast<size_t>(occurrence.Event)].Kind == skHard)
            hard.push_back(occurrence);

    for (const TOccurrence& occurrence : Occurrences(events, zone, from, upTo)) {
        const TScheduleEvent& event = events[static_cast<size_t>(occurrence.Event)];
        const QString prefix =
            ScheduleMomentText(occurrence.When) + u' ' + event.Name + QStringLiteral(": ");
        const auto problem = [&](const QString& text) {
            problems.push_back({occurrence, prefix + text});
        };
        const TResolvedPlay play = ResolvePlay(event, occurrence.When, base, fileMask);
        if (!play.Ok) {
            problem(play.Reason);
            continue;
        }
        // Without a length reader the check ends at whether the target can be resolved.
        if (!readLength || event.Action == saStop)
            continue;
        QStringList files{play.FileName};
        // ResolvePlay answers only with the file and the group number, so the playlist is read
        // again for the paths of that one group.
        if (event.Action == saPlaylist) {
            files.clear();
            TRplFile playlist;
            if (playlist.LoadFromFile(play.FileName))
                if (const int32_t index = playlist.IndexOfGroup(play.Group); index >= 0)
                    for (int32_t i = 0; i < playlist.Group(index)->Count(); ++i)
                        files << playlist.Group(index)->Item(i)->FileName;
        }
        double length = 0.0;
        bool known = true;
        for (const QString& file : files) {
            // A negative answer means the length is unknown. The loop goes on, so each unreadable
            // file is reported, but the overrun test is then skipped because the sum would be too
            // small.
            const double seconds = readLength(file);
            if (seconds < 0.0) {
                problem(QStringLiteral("cannot read the length of ") + ExtractFileName(file));
                known = false;
            } else
                length += seconds;
        }
        // Strictly later, so a hard occurrence does not find itself. hard is in time order, so the
        // first hit is the nearest.
        const auto next = std::find_if(hard.begin(), hard.end(), [&](const TOccurrence& h) {
            return h.When > occurrence.When;
        });
        if (!known || next == hard.end())
            continue;
        const double slot = static_cast<double>(occurrence.When.msecsTo(next->When)) / 1000.0;
        // Half a second over is tolerated as rounding. A programme at 17:00 with a hard event at
        // 18:00 has a slot of 3600 s: 3600.4 s passes, 3725 s is reported as 125 s over.
        if (length > slot + 0.5)
            problem(FormatDuration(length - slot) + QStringLiteral(" over, ") +
                    events[static_cast<size_t>(next->Event)].Name + QStringLiteral(" at ") +
                    ClockText(next->When.time()) + QStringLiteral(" cuts it off"));
    }
    return problems;
}

QString PreAirSummary(const std::vector<TPreAirProblem>& problems) {
    if (problems.empty())
        return QStringLiteral("No problems");
    QStringList texts;
    for (const TPreAirProblem& problem : problems)
        texts << problem.Text;
    return QStringLiteral("%1 %2: ")
               .arg(problems.size())
               .arg(problems.size() == 1 ? QStringLiteral("problem") : QStringLiteral("problems")) +
           texts.join(QStringLiteral("; "));
}

QString NextEventText(const TScheduleEvent& event, const QDateTime& when, double secondsUntil) {
    return QStringLiteral("Next: ") + ClockText(when.time()) + u' ' + event.Name +
           QStringLiteral(" (") + KindText(event) + QStringLiteral(") in ") +
           FormatDuration(secondsUntil, false, true);
}

// Rounds before judging, so a gap of 0.4 s is "on time". With 280 s left to play and 300 s to the
// event, spare is 20 and the audio is 20 s short; with 320 s left it is 20 s over.
QString FitText(double remaining, double secondsUntil) {
    const double spare = std::round(secondsUntil - remaining);
    if (spare == 0.0)
        return QStringLiteral("on time");
    return spare > 0 ? FormatDuration(spare) + QStringLiteral(" short")
                     : FormatDuration(-spare) + QStringLiteral(" over");
}

// Reckons spare just as FitText does; change both together, or the spoken and the shown text will
// disagree.
QString NextEventSpoken(const TScheduleEvent& event, const QDateTime& when, double secondsUntil,
                        double remaining) {
    const double spare = std::round(secondsUntil - remaining);
    const QString fit = spare > 0   ? FormatDuration(spare) + QStringLiteral(" to fill")
                        : spare < 0 ? FormatDuration(-spare) + QStringLiteral(" over")
                                    : QStringLiteral("on time");
    return QStringLiteral("next event ") + event.Name + QStringLiteral(" at ") +
           ClockText(when.time()) + QStringLiteral(", in ") +
           FormatDuration(secondsUntil, false, true) + QStringLiteral(", ") + fit;
}

// The time is written in the zone of when, so callers pass local time for a local log.
// MissedLogText keeps the same layout with a reason in place of what is playing.
QString EventLogText(const TScheduleEvent& event, const QDateTime& when, const QString& playing) {
    return when.toString(QStringLiteral("HH:mm:ss")) + u' ' + event.Name + QStringLiteral(" (") +
           KindText(event) + QStringLiteral("): ") + playing;
}

QString MissedLogText(const TScheduleEvent& event, const QDateTime& when, const QString& reason) {
    return when.toString(QStringLiteral("HH:mm:ss")) + u' ' + event.Name + QStringLiteral(" (") +
           KindText(event) + QStringLiteral("): ") + reason;
}
