#pragma once

#include "ScheduleFile.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <vector>

// The schedule's clock: when events happen, which are due after the clock moved, what an
// event plays at a moment, the pre-air check and the fit texts. Events are in local time
// of a zone that the caller passes (the system's own in the console, a fixed one in tests);
// nothing here reads the clock, so a test can run a week in milliseconds.
//
// Threading: everything here is plain code without timers or signals. TScheduleReckoner
// belongs to the thread that runs the schedule (the console's playout core, on the GUI
// thread). The free functions are reentrant; ResolvePlay and PreAirCheck read the disk
// (files, folder listings, playlists), so a caller with something on air runs them off the
// GUI thread or ahead of time.

// One occurrence of an event: its moment and its position in the event list.
struct TOccurrence {
    QDateTime When;
    int32_t Event = -1;

    bool operator==(const TOccurrence& other) const = default;
};

// The moment of an event on a local date, or a null QDateTime when it does not happen that
// day. A time inside the hour the clocks skip gives the first second after the skip; a
// time the clocks pass twice gives the first of the two, so an event never runs twice.
QDateTime OccurrenceOn(const TScheduleEvent& event, const QDate& date, const QTimeZone& zone);

// The occurrences after `after` up to and including `upTo`, in time order (events of the
// same moment in list order). Spans longer than MaxOccurrenceSpanDays are cut to that.
constexpr int32_t MaxOccurrenceSpanDays = 400;
std::vector<TOccurrence> Occurrences(const std::vector<TScheduleEvent>& events,
                                     const QTimeZone& zone, const QDateTime& after,
                                     const QDateTime& upTo);

// A moment as the schedule reads it: the wall clock and a monotonic clock in milliseconds
// (one that never steps, such as std::chrono::steady_clock).
struct TScheduleMoment {
    QDateTime Wall;
    int64_t Monotonic = 0;
};
// The system's clocks now.
TScheduleMoment CurrentScheduleMoment();

// An occurrence that will not run, and why (the text of its MISSED line).
struct TMissedOccurrence {
    TOccurrence Occurrence;
    QString Reason;
};

// What TScheduleReckoner::Reckon found.
struct TReckoning {
    // How far the wall clock moved beyond the monotonic clock since the last reckoning, in
    // seconds: > 0 it stepped forward, < 0 back. 0 when the two agree within
    // ClockStepTolerance.
    double ClockStep = 0.0;
    // The hard occurrence to start now, if any: the latest one that came due.
    std::vector<TOccurrence> StartNow;
    // The soft occurrence that now waits for the file on air to end (see
    // SoftStartVerdict), if any: the latest soft one that came due after StartNow's.
    std::vector<TOccurrence> Waiting;
    // Every other occurrence that came due, with its reason, in time order.
    std::vector<TMissedOccurrence> Missed;
    // The next occurrence still to come; null when there is none within a year.
    TOccurrence Next;
};

// Keeps the schedule's reckoning over time: each call of Reckon hands out what came due
// since the last one, so that every occurrence is handed out once, whatever the wall clock
// does.
//
//   reckoned            wall
//   ----|====================|---->   due: reckoned < When <= wall
//
// - A step of the wall clock forward makes many occurrences due at once. Of them only the
//   latest hard one starts (late, by the wall clock); the ones before it are missed, as are
//   soft ones whose window has ended; of the soft ones after it, the latest waits for the
//   file on air, the others are missed. A burst is never started.
// - A step back leaves the reckoning where it was: the moments between the new wall time
//   and the old one have been handed out and come due no more.
//
// Use from the thread that runs the schedule only (the GUI thread of the console).
class TScheduleReckoner {
public:
    // Differences between the wall and the monotonic clock up to this are not steps.
    static constexpr double ClockStepTolerance = 2.0;
    // How far back a step forward is reckoned; what came due before that is not listed.
    static constexpr int32_t MaxReckonedDays = 7;

    TScheduleReckoner(std::vector<TScheduleEvent> events, QTimeZone zone);

    // Starts reckoning at now: nothing before it comes due. Answers the next occurrence.
    TOccurrence Start(const TScheduleMoment& now);
    // What came due since the last Start or Reckon.
    TReckoning Reckon(const TScheduleMoment& now);

    const std::vector<TScheduleEvent>& Events() const { return mEvents; }
    const QTimeZone& Zone() const { return mZone; }
    // Everything up to this moment has been handed out.
    const QDateTime& Reckoned() const { return mReckoned; }

private:
    TOccurrence NextAfter(const QDateTime& moment) const;

    std::vector<TScheduleEvent> mEvents;
    QTimeZone mZone;
    TScheduleMoment mLast;
    QDateTime mReckoned;
};

// Whether a soft occurrence may start at `now`, when the file on air has ended: true while
// now is within its window (When + Window); else false with the reason for its MISSED line.
bool SoftStartVerdict(const TScheduleEvent& event, const TOccurrence& occurrence,
                      const QDateTime& now, QString& reason);

// What an event plays at a moment, read from the disk.
struct TResolvedPlay {
    bool Ok = false;
    QString FileName;  // the file, or for saPlaylist the playlist file; empty for saStop
    int32_t Group = 0; // saPlaylist: the group number to start at
    QString Reason;    // why not, when !Ok ("no file paper-2027-01-07.mp3")
};

// Whether a file name matches one of the engine's masks ("*.wav;*.mp3;..."), ignoring case.
bool MatchesFileMask(const QString& fileName, const QString& fileMask);

// Resolves an event's action at `when`, a moment in the schedule's zone (its date picks a
// dated file, with the event's day offset). Relative paths
// are taken from baseFolder (the schedule file's folder). fileMask is the audio layer's
// list of playable files, which the newest file of a folder must match.
TResolvedPlay ResolvePlay(const TScheduleEvent& event, const QDateTime& when,
                          const QString& baseFolder, const QString& fileMask);

// The length of a file in seconds as the engine reads it, or < 0 when it cannot be read.
using TPreAirLengthReader = std::function<double(const QString& fileName)>;

struct TPreAirProblem {
    TOccurrence Occurrence;
    QString Text; // "Thursday 17:00 Heritage: no file paper-2027-01-07.mp3"
};

// Resolves every occurrence after `from` up to `upTo`: its file, folder, playlist and
// group are there, a dated file exists, and with readLength (may be empty) each file's
// length can be read and the programme ends before the next hard event.
std::vector<TPreAirProblem> PreAirCheck(const TScheduleFile& schedule, const QTimeZone& zone,
                                        const QDateTime& from, const QDateTime& upTo,
                                        const QString& fileMask,
                                        const TPreAirLengthReader& readLength);

// "No problems", "1 problem: <text>" or "3 problems: <text>; <text>; <text>".
QString PreAirSummary(const std::vector<TPreAirProblem>& problems);

// "Thursday 17:00" (with ":ss" when the seconds are not 0): a moment as the check names it.
QString ScheduleMomentText(const QDateTime& when);

// The fit of the programme on air: "Next: 18:00 News (hard) in 12:34", counting down.
QString NextEventText(const TScheduleEvent& event, const QDateTime& when, double secondsUntil);
// "1:30 short" when the programme ends that long before the next hard event, "2:10 over"
// when it runs that long past it, "on time" within half a second.
QString FitText(double remaining, double secondsUntil);
// The time call's piece: "next event News at 18:00, in 12:34, 1:30 to fill" (or
// "..., 2:10 over").
QString NextEventSpoken(const TScheduleEvent& event, const QDateTime& when, double secondsUntil,
                        double remaining);

// The play log's schedule lines: the event names and their texts.
extern const QString EventLogName;  // "EVENT"
extern const QString MissedLogName; // "MISSED"
// "18:00:00 News (hard): File:/audio/news.mp3"; playing is what the event plays, resolved.
QString EventLogText(const TScheduleEvent& event, const QDateTime& when, const QString& playing);
// "17:00:00 Heritage (soft): <reason>".
QString MissedLogText(const TScheduleEvent& event, const QDateTime& when, const QString& reason);
