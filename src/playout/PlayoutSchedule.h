#pragma once

#include "Schedule.h"
#include "ScheduleFile.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TBackgroundWork;
class TPlayout;

// Runs the station's schedule on the playout core: wakes at the next occurrence only (one
// single-shot timer, no polling), starts hard events on their second and soft ones at the
// end of the file on air, logs EVENT and MISSED, and plays the fill when nothing is on air
// and nothing is due.
//
// Everything the schedule plays goes through the Rotaplay cart, the station's programme
// cart: a Playlist event loads its playlist there and starts at its group; a File, Newest
// or Dated event and the fill unload the playlist and put their files there. The manual
// carts stay the operator's. An operator's own start (PlayCart) is kept until it ends; an
// event that came due meanwhile starts then, as its kind says.
//
// Lives on the GUI thread, owned by the core. The clock is injectable so that tests run a
// week in milliseconds.
class TScheduleRunner : public QObject {
    Q_OBJECT

public:
    explicit TScheduleRunner(TPlayout& core);
    ~TScheduleRunner() override;

    // The clock the runner reads; the system's by default.
    void SetClock(std::function<TScheduleMoment()> clock);
    // The zone the events are in; the system's by default.
    void SetZone(const QTimeZone& zone) { mZone = zone; }

    // Loads the schedule file (the findings go to the error log); false with the reason in
    // the error log when it cannot be read.
    bool Load(const QString& path);
    // Forgets the schedule; nothing fires until the next Load.
    void Unload();
    const TScheduleFile& Schedule() const { return mSchedule; }
    // Why the last Load failed.
    const QString& LastError() const { return mLastError; }
    bool Loaded() const { return mLoaded; }
    // Events fire while on and a schedule is loaded.
    void SetRunning(bool on);
    bool Running() const { return mRunning; }
    bool Active() const { return mRunning && mLoaded; }

    // Reckons what came due by the clock now, starts or misses it, arms the timer for the
    // next occurrence. The timer calls it; so does a test that moved the clock.
    void Wake();
    // The cheap check: a step of the wall clock against the monotonic one reckons again.
    void CheckClock();
    // The file on air ended (its END is logged): true when the runner started what follows
    // instead of the cart's own next file.
    bool FileEnded();
    // The core went idle at the end of a cart: the fill may start.
    void WentIdle();
    // The operator started a cart.
    void OperatorStarted();

    // The next occurrence still to come, or a null one.
    const TOccurrence& Next() const { return mNext; }
    // How long the timer waits, in ms; -1 when it is not armed.
    int64_t ArmedMs() const;
    // "Next: 18:00 News (hard) in 12:34", empty without a next event.
    QString NextText() const;
    // "1:30 short" / "2:10 over" of the programme on air against the next hard event.
    QString FitLine() const;
    // The time call's piece, or empty.
    QString NextSpoken() const;
    // The pre-air check of the days ahead, read on a thread of its own: the problems go to
    // the error log and PreAirChecked tells the lines and the spoken summary. False (and
    // nothing started) while a check runs or without a schedule.
    bool CheckPreAir(int32_t days);
    bool PreAirRunning() const { return mPreAirRunning; }

    // Whether the fill is what is on air.
    bool FillOnAir() const { return mFillOnAir; }

signals:
    void PreAirChecked(const QStringList& problems, const QString& summary);

private:
    struct TDue {
        TOccurrence Occurrence;
        bool Hard = false;
    };
    void Arm();
    void Act(const TReckoning& reckoning);
    // Starts the occurrence now (cutting what is on air for a hard one).
    void StartOccurrence(const TOccurrence& occurrence);
    void StartResolved(const TOccurrence& occurrence, const TResolvedPlay& play);
    void StartPlaylist(const TOccurrence& occurrence, const TResolvedPlay& play);
    bool StartFiles(const QStringList& files);
    void Miss(const TOccurrence& occurrence, const QString& reason);
    void StartFill();
    QStringList FillFiles() const;
    // The file on air ended and what follows is the event's: the core goes idle quietly.
    void EndedOnAir(const TOccurrence& occurrence);
    void CutOnAir(const TOccurrence& occurrence, const TResolvedPlay& play);
    void FadeStep();
    const TScheduleEvent& EventOf(const TOccurrence& occurrence) const;
    QString BaseFolder() const;
    QString FileMask() const;
    double SecondsUntil(const QDateTime& when) const;

    TPlayout& mCore;
    TScheduleFile mSchedule;
    bool mLoaded = false;
    QString mLastError;
    bool mRunning = false;
    std::function<TScheduleMoment()> mClock;
    QTimeZone mZone = QTimeZone::systemTimeZone();
    std::unique_ptr<TScheduleReckoner> mReckoner;
    TScheduleMoment mLastMoment;
    TOccurrence mNext;
    QTimer* mTimer = nullptr;
    // An event waiting for the file on air to end.
    std::optional<TDue> mWaiting;
    bool mFillOnAir = false;
    bool mOperatorOnAir = false;
    bool mStopped = false; // a Stop event holds the fill until the next event
    bool mStarting = false;
    // The ramp of a hard event: what starts when the fade is over.
    QTimer* mFadeTimer = nullptr;
    int32_t mFadeSteps = 0;
    int32_t mFadeStep = 0;
    float mFadeFrom = 1.0f;
    std::optional<TOccurrence> mFading;
    TResolvedPlay mFadingPlay;
    // A Playlist event waiting for its load.
    std::optional<TOccurrence> mLoading;
    int32_t mLoadingGroup = 0;
    int32_t mFillNext = 0;
    std::unique_ptr<TBackgroundWork> mPreAirWork;
    bool mPreAirRunning = false;
};
