// The schedule runner: the next occurrence's timer, hard and soft starts, the ramp, the
// EVENT and MISSED lines, the fill, and a step of the wall clock.
#include "PlayoutSchedule.h"

#include "AudioEngine.h"
#include "BackgroundWork.h"
#include "CommonUtils.h"
#include "Playout.h"
#include "RplFile.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The ramp's volume steps.
constexpr int32_t FadeStepMs = 50;
// The longest single wait of the timer; a later occurrence is reckoned again then.
constexpr int64_t MaxArmMs = 60LL * 60 * 1000;

} // namespace

// The clock is a replaceable function, so SetClock can put another time source in its place. Both
// timers are children of this object. The wake timer fires once and is armed again by Arm, while
// the fade timer repeats until a ramp ends.
TScheduleRunner::TScheduleRunner(TPlayout& core)
    : QObject(&core)
    , mCore(core)
    , mClock([] { return CurrentScheduleMoment(); }) {
    mTimer = new QTimer(this);
    mTimer->setSingleShot(true);
    // Qt's default coarse timer may be off by about 5 percent, which on a one-hour wait is up to
    // three minutes.
    mTimer->setTimerType(Qt::PreciseTimer);
    connect(mTimer, &QTimer::timeout, this, [this] { Wake(); });
    mFadeTimer = new QTimer(this);
    mFadeTimer->setInterval(FadeStepMs);
    connect(mFadeTimer, &QTimer::timeout, this, [this] { FadeStep(); });
}

// The check posts back a function that holds this object, so its work is stopped before the
// members go.
TScheduleRunner::~TScheduleRunner() {
    if (mPreAirWork)
        mPreAirWork->Stop();
}

// Starts the check in the background and returns at once; the outcome comes with PreAirChecked.
// False means that nothing was started, because no schedule is loaded or an earlier check has not
// reported yet.
bool TScheduleRunner::CheckPreAir(int32_t days) {
    if (!mLoaded || mPreAirRunning)
        return false;
    if (!mPreAirWork)
        mPreAirWork = std::make_unique<TBackgroundWork>(this);
    mPreAirRunning = true;
    TLengthReader engineReader;
    if (mCore.Engine())
        engineReader = mCore.Engine()->LengthReader();
    // Without an engine, or with one that has no reader for other threads, the check gets an empty
    // reader. The reader's error text is dropped here and just the length is passed on.
    const TPreAirLengthReader readLength =
        engineReader ? TPreAirLengthReader([engineReader](const QString& file) {
            QString error;
            return engineReader(file, error);
        })
                     : TPreAirLengthReader();
    const QDateTime from = mClock().Wall;
    const QDateTime upTo = from.addDays(days);
    // The job works on copies of the schedule, zone and mask, so a Load or Unload meanwhile does
    // not change what it reads. The mask is asked of the engine here, before the worker starts,
    // and this object is used just in the posted function.
    mPreAirWork->Start(
        [schedule = mSchedule, zone = mZone, from, upTo, mask = FileMask(), readLength,
         this](const TBackgroundWork::TPost& post) {
            const std::vector<TPreAirProblem> problems =
                PreAirCheck(schedule, zone, from, upTo, mask, readLength);
            QStringList lines;
            for (const TPreAirProblem& problem : problems)
                lines << problem.Text;
            const QString summary = PreAirSummary(problems);
            post([this, lines, summary] {
                // Cleared before the signal, so a receiver of PreAirChecked can start the next
                // check at once.
                mPreAirRunning = false;
                for (const QString& line : lines)
                    mCore.Log().LogError(QStringLiteral("Pre-air check: ") + line);
                emit PreAirChecked(lines, summary);
            });
        },
        "tremlow-preair", true);
    return true;
}

void TScheduleRunner::SetClock(std::function<TScheduleMoment()> clock) {
    mClock = std::move(clock);
}

// Reads into a local object first, so a file that fails to load leaves the present schedule in
// place and running. Errors of single entries are logged even when the load as a whole succeeds.
bool TScheduleRunner::Load(const QString& path) {
    TScheduleFile loaded;
    const bool ok = loaded.LoadFromFile(path);
    for (const QString& error : loaded.Errors())
        mCore.Log().LogError(error);
    if (!ok) {
        mLastError = loaded.LastError();
        mCore.Log().LogError(mLastError);
        return false;
    }
    mLastError.clear();
    mSchedule = std::move(loaded);
    mLoaded = true;
    // The reckoner was built from the old events, and a waiting occurrence holds an index into
    // them. Kept over the swap, that index could name a different event or none.
    mReckoner.reset();
    mWaiting.reset();
    if (Active())
        SetRunning(true);
    return true;
}

void TScheduleRunner::Unload() {
    mSchedule.Clear();
    mLoaded = false;
    // Passes the switch on unchanged: the timer, the next occurrence and the waiting one are
    // cleared, but mRunning keeps the operator's choice for a later Load.
    SetRunning(mRunning);
}

// Starts over on each call, also when the switch keeps its value; Load relies on that to reckon
// the new events. A waiting occurrence is dropped here without a MISSED line. On alone is not
// enough to run, so Active is asked after the switch is set.
void TScheduleRunner::SetRunning(bool on) {
    mRunning = on;
    mTimer->stop();
    mWaiting.reset();
    mNext = {};
    if (!Active()) {
        mReckoner.reset();
        mFadeTimer->stop();
        mFading.reset();
        mFillOnAir = false;
        return;
    }
    mReckoner = std::make_unique<TScheduleReckoner>(mSchedule.Events, mZone);
    mLastMoment = mClock();
    mNext = mReckoner->Start(mLastMoment);
    mStopped = false;
    Arm();
    if (mCore.IsIdle())
        StartFill();
}

// The interval the timer was started with, not the time left of it; -1 when it is not armed.
int64_t TScheduleRunner::ArmedMs() const {
    return mTimer->isActive() ? mTimer->interval() : -1;
}

// Counts from mLastMoment, so callers set that and mNext first. An occurrence already past gives a
// wait of 0. One that is 2.5 hours away is reached in waits of 60, 60 and 30 minutes, with a fresh
// reckoning at each wake.
void TScheduleRunner::Arm() {
    mTimer->stop();
    if (!Active() || !mNext.When.isValid())
        return;
    const int64_t ms = std::clamp<int64_t>(mLastMoment.Wall.msecsTo(mNext.When), 0, MaxArmMs);
    mTimer->start(static_cast<int>(ms));
}

// Runs on the timer and when CheckClock finds a step. A wake at the one-hour limit may find
// nothing due; it then just reckons and arms again.
void TScheduleRunner::Wake() {
    if (!Active() || !mReckoner)
        return;
    mLastMoment = mClock();
    const TReckoning reckoning = mReckoner->Reckon(mLastMoment);
    mNext = reckoning.Next;
    if (reckoning.ClockStep != 0.0)
        mCore.Log().LogError(
            QStringLiteral("The system clock stepped by %1 s; schedule reckoned again")
                .arg(QString::number(reckoning.ClockStep, 'f', 1)));
    Act(reckoning);
    Arm();
    emit mCore.NowPlayingChanged();
}

// Compares how far the wall clock and the monotonic clock moved since the last reckoning. If the
// wall clock is set an hour ahead within 5 s, they moved 3605 s and 5 s, and the difference of
// 3600 s is held against the tolerance. Wake then takes a new moment as the base, so one step is
// not found twice.
void TScheduleRunner::CheckClock() {
    if (!Active() || !mReckoner)
        return;
    const TScheduleMoment now = mClock();
    const double wall = static_cast<double>(mLastMoment.Wall.msecsTo(now.Wall)) / 1000.0;
    const double monotonic = static_cast<double>(now.Monotonic - mLastMoment.Monotonic) / 1000.0;
    if (std::abs(wall - monotonic) > TScheduleReckoner::ClockStepTolerance)
        Wake();
}

// An occurrence holds just the index of its event, so it is valid only with the schedule it was
// reckoned from; at() throws on an index out of range.
const TScheduleEvent& TScheduleRunner::EventOf(const TOccurrence& occurrence) const {
    return mSchedule.Events.at(static_cast<size_t>(occurrence.Event));
}

QString TScheduleRunner::BaseFolder() const {
    return QFileInfo(mSchedule.FileName()).absolutePath();
}

// Empty without an engine; FillFiles takes an empty mask as letting every file through.
QString TScheduleRunner::FileMask() const {
    return mCore.Engine() ? mCore.Engine()->SupportedFileMask() : QString();
}

void TScheduleRunner::Miss(const TOccurrence& occurrence, const QString& reason) {
    mCore.Log().Log(MissedLogName, MissedLogText(EventOf(occurrence), occurrence.When, reason));
}

// Hard occurrences are handled before soft ones, so a soft one due at the same moment finds the
// air taken by the hard one and waits for its end.
void TScheduleRunner::Act(const TReckoning& reckoning) {
    for (const TMissedOccurrence& missed : reckoning.Missed)
        Miss(missed.Occurrence, missed.Reason);
    const auto wait = [this](const TOccurrence& occurrence, bool hard) {
        // There is one place for a waiting occurrence. A later one takes it, and the one pushed
        // out gets its MISSED line here, as nothing else would report it.
        if (mWaiting)
            Miss(mWaiting->Occurrence, QStringLiteral("a later event came due"));
        mWaiting = TDue{occurrence, hard};
    };
    for (const TOccurrence& hard : reckoning.StartNow) {
        // During a playlist load a hard occurrence is parked too: StartPlaylist looks for it once
        // the load returns, and LoadPlaylist refuses a second load until then.
        if ((mOperatorOnAir && mCore.IsOnAir()) || mLoading)
            wait(hard, true); // the operator's start is kept until it ends
        else
            StartOccurrence(hard);
    }
    for (const TOccurrence& soft : reckoning.Waiting) {
        if (mCore.IsIdle() && !mFading && !mLoading)
            StartOccurrence(soft);
        else
            wait(soft, false);
    }
}

// Lets the schedule take over when a file ends. True means that an occurrence was handed on to be
// started; false means that the schedule has nothing to put in here.
bool TScheduleRunner::FileEnded() {
    if (!Active())
        return false;
    // The file ran out before its ramp did. The rest of the ramp has nothing to fade, so the event
    // starts now with the play resolved when the ramp began.
    if (mFading) {
        mFadeTimer->stop();
        const TOccurrence occurrence = *mFading;
        mFading.reset();
        EndedOnAir(occurrence);
        StartResolved(occurrence, mFadingPlay);
        return true;
    }
    if (!mWaiting)
        return false;
    const TDue due = *mWaiting;
    mWaiting.reset();
    // A soft start can have waited too long by now, so it is judged again by the current time. A
    // hard one that waited is started without this test.
    if (!due.Hard) {
        QString reason;
        if (!SoftStartVerdict(EventOf(due.Occurrence), due.Occurrence, mClock().Wall, reason)) {
            Miss(due.Occurrence, reason);
            return false;
        }
    }
    mOperatorOnAir = false;
    // Going idle first means that StartOccurrence finds nothing on air, so it neither ramps nor
    // logs a STOP for a file that has already ended.
    EndedOnAir(due.Occurrence);
    StartOccurrence(due.Occurrence);
    return true;
}

void TScheduleRunner::EndedOnAir(const TOccurrence& occurrence) {
    // The end is logged already: the core leaves the air with no STOP of its own.
    const QScopedValueRollback starting(mStarting, true);
    if (mCore.IsOnAir())
        mCore.GoIdle(QStringLiteral("Schedule: ") + EventOf(occurrence).Name);
}

// The guards keep the fill out of the short idle gaps that the runner makes itself while it
// changes from one item to the next. After a Stop event mStopped holds the silence until the
// operator or another event starts something.
void TScheduleRunner::WentIdle() {
    mOperatorOnAir = false;
    if (!Active() || mFading || mLoading || mStarting)
        return;
    if (mWaiting) {
        // The chain went idle without an end notice of its own (a cart that could not play).
        if (FileEnded())
            return;
    }
    if (!mStopped)
        StartFill();
}

// Marks what is on air as the operator's, which makes Act park a hard occurrence instead of
// cutting in. It also ends the silence of a Stop event, so the fill may follow later.
void TScheduleRunner::OperatorStarted() {
    if (!Active())
        return;
    mOperatorOnAir = true;
    mFillOnAir = false;
    mStopped = false;
}

void TScheduleRunner::StartOccurrence(const TOccurrence& occurrence) {
    const TScheduleEvent& event = EventOf(occurrence);
    // Resolved before anything is cut: a missing file leaves what is on air alone.
    const TResolvedPlay play = ResolvePlay(event, occurrence.When, BaseFolder(), FileMask());
    if (!play.Ok) {
        Miss(occurrence, play.Reason);
        mCore.Log().LogError(MissedLogText(event, occurrence.When, play.Reason));
        if (mCore.IsIdle() && !mStopped)
            StartFill();
        return;
    }
    mOperatorOnAir = false;
    // A ramp needs something on air to fade and an engine to fade it; otherwise the start is
    // immediate. The function returns with the ramp under way, and FadeStep or FileEnded completes
    // the start.
    if (mCore.IsOnAir() && event.Kind == skHard && event.Ramp > 0 && mCore.Engine()) {
        mFading = occurrence;
        mFadingPlay = play;
        // A ramp of 3 s gives 3 * 1000 / 50 = 60 steps. At least one step is kept, as FadeStep
        // divides by this number.
        mFadeSteps = std::max(1, event.Ramp * 1000 / FadeStepMs);
        mFadeStep = 0;
        mFadeFrom = mCore.Engine()->Volume();
        mFadeTimer->start();
        return;
    }
    StartResolved(occurrence, play);
}

// Lowers the volume in a straight line from where it stood: from 0.8, step 30 of 60 leaves a
// factor of 0.5 and sets 0.4. The last step reaches 0 and starts the event.
void TScheduleRunner::FadeStep() {
    if (!mFading || !mCore.Engine()) {
        mFadeTimer->stop();
        return;
    }
    ++mFadeStep;
    const float left = 1.0f - static_cast<float>(mFadeStep) / static_cast<float>(mFadeSteps);
    mCore.Engine()->SetVolume(mFadeFrom * std::max(0.0f, left));
    if (mFadeStep < mFadeSteps)
        return;
    mFadeTimer->stop();
    // Copied and cleared before the start, because StartFill refuses to run while mFading is set
    // and would leave silence if the event could not play.
    const TOccurrence occurrence = *mFading;
    mFading.reset();
    StartResolved(occurrence, mFadingPlay);
}

// Takes a running item off the air. The STOP line is written before the engine stops and the core
// goes idle, while there is still something on air to describe. mStarting keeps WentIdle from
// starting the fill in between.
void TScheduleRunner::CutOnAir(const TOccurrence& occurrence, const TResolvedPlay& play) {
    Q_UNUSED(play);
    if (!mCore.IsOnAir())
        return;
    const QScopedValueRollback starting(mStarting, true);
    mCore.CheckPlayedLength();
    mCore.LogOnAir(QStringLiteral("STOP"), mCore.PlayedOf());
    mCore.Engine()->Stop();
    mCore.GoIdle(QStringLiteral("Schedule: ") + EventOf(occurrence).Name);
}

// Common end of immediate, ramped and waited starts. The EVENT line is written before the start is
// tried, so an event that then fails has both that line and an entry in the error log.
void TScheduleRunner::StartResolved(const TOccurrence& occurrence, const TResolvedPlay& play) {
    const TScheduleEvent& event = EventOf(occurrence);
    CutOnAir(occurrence, play);
    mFillOnAir = false;
    mStopped = false;
    QString playing;
    switch (event.Action) {
    case saStop:
        playing = QStringLiteral("Stop");
        break;
    case saPlaylist:
        playing = QStringLiteral("Playlist:%1,%2").arg(play.FileName).arg(play.Group);
        break;
    default:
        playing = QStringLiteral("File:") + play.FileName;
        break;
    }
    mCore.Log().Log(EventLogName, EventLogText(event, occurrence.When, playing));
    if (event.Action == saStop) {
        // Set after the reset above, and it keeps WentIdle from bringing in the fill.
        mStopped = true;
        return;
    }
    if (event.Action == saPlaylist) {
        StartPlaylist(occurrence, play);
        return;
    }
    if (!StartFiles({play.FileName})) {
        mCore.Log().LogError(MissedLogText(event, occurrence.When,
                                           QStringLiteral("could not play ") + play.FileName));
        StartFill();
    }
}

// LoadPlaylist runs an event loop while it reads the lengths, so the operator or other events can
// act before it returns. mLoading makes Act park what comes due meanwhile, and the state is looked
// at afresh after the load.
void TScheduleRunner::StartPlaylist(const TOccurrence& occurrence, const TResolvedPlay& play) {
    {
        const QScopedValueRollback starting(mStarting, true);
        mLoading = occurrence;
        const bool loaded = mCore.LoadPlaylist(play.FileName, true);
        mLoading.reset();
        if (mWaiting && mWaiting->Hard) {
            // A hard event came due while the playlist loaded: it goes on air instead.
            const TOccurrence later = mWaiting->Occurrence;
            mWaiting.reset();
            Miss(occurrence, QStringLiteral("a later hard event came due while it loaded"));
            StartOccurrence(later);
            return;
        }
        if (loaded && mCore.PlaylistLoaded()) {
            // A group number above 0 is looked up and turned into a position; otherwise the first
            // group is taken. A number that is not found fails the range test below and ends in
            // the error log.
            const int32_t index = play.Group > 0 ? mCore.Playlist().IndexOfGroup(play.Group) : 0;
            if (index >= 0 && index < mCore.Playlist().GroupCount()) {
                mCore.SelectGroup(index);
                // The operator may have started something during the load; it is left on air and
                // the event counts as not played.
                if (mCore.IsIdle() && mCore.StartFrom(csRotaplay, 0, 0.0))
                    return;
            }
        }
    }
    mCore.Log().LogError(MissedLogText(EventOf(occurrence), occurrence.When,
                                       QStringLiteral("could not play ") + play.FileName));
    if (mCore.IsIdle())
        StartFill();
}

// Puts the files into the Rotaplay cart and starts the first one. A loaded playlist is taken out
// first: UnloadPlaylist empties that cart, and with no playlist loaded CheckPlaylistChanged cannot
// reload over these files. The cart is replaced even when the start then fails.
bool TScheduleRunner::StartFiles(const QStringList& files) {
    const QScopedValueRollback starting(mStarting, true);
    if (mCore.PlaylistLoaded())
        mCore.UnloadPlaylist();
    TCartList& cart = mCore.CartList(csRotaplay);
    cart.Clear();
    for (const QString& file : files)
        cart.Add(file);
    emit mCore.CartChanged(csRotaplay);
    return !files.isEmpty() && mCore.IsIdle() && mCore.StartFrom(csRotaplay, 0, 0.0);
}

// Built anew for each fill, so files added to the folder are found and a shuffle gives a new
// order. A folder is read by name without its subfolders; a path that is no folder is read as a
// playlist, so a missing one ends in the error log with an empty list.
QStringList TScheduleRunner::FillFiles() const {
    if (mSchedule.Fill.isEmpty())
        return {};
    const QString fill = QDir(BaseFolder()).absoluteFilePath(mSchedule.Fill);
    QStringList files;
    const QFileInfo info(fill);
    if (info.isDir()) {
        const QString mask = FileMask();
        QDir dir(fill);
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            if (mask.isEmpty() || MatchesFileMask(name, mask))
                files.append(dir.absoluteFilePath(name));
    } else {
        TRplFile playlist;
        if (!playlist.LoadFromFile(fill)) {
            mCore.Log().LogError(playlist.LastError());
            return {};
        }
        for (int32_t g = 0; g < playlist.GroupCount(); ++g)
            for (int32_t i = 0; i < playlist.Group(g)->Count(); ++i)
                files.append(playlist.Group(g)->Item(i)->FileName);
    }
    if (mSchedule.FillOrder == foShuffle)
        std::shuffle(files.begin(), files.end(), *QRandomGenerator::global());
    return files;
}

// May be called at moments when no fill is wanted, as the conditions are tested here. The
// exception is mStopped, which callers have to respect themselves.
void TScheduleRunner::StartFill() {
    // Not before the start-up restore decided what goes on air.
    if (!Active() || !mCore.IsIdle() || mFading || mLoading || !mCore.StartupDone())
        return;
    const QStringList files = FillFiles();
    if (files.isEmpty())
        return;
    mFillOnAir = StartFiles(files);
    if (!mFillOnAir)
        mCore.Log().LogError(
            QStringLiteral("Nothing of the fill %1 could be played").arg(mSchedule.Fill));
}

// Negative once the moment has passed.
double TScheduleRunner::SecondsUntil(const QDateTime& when) const {
    return static_cast<double>(mClock().Wall.msecsTo(when)) / 1000.0;
}

QString TScheduleRunner::NextText() const {
    if (!Active() || !mNext.When.isValid())
        return {};
    return NextEventText(EventOf(mNext), mNext.When, SecondsUntil(mNext.When));
}

// Empty unless a hard event is next and something is on air, since a soft event waits for the end
// anyway. The time left counts from the present position to the end of the cart on air.
QString TScheduleRunner::FitLine() const {
    if (!Active() || !mNext.When.isValid() || EventOf(mNext).Kind != skHard || !mCore.IsOnAir())
        return {};
    const double remaining =
        mCore.CartList(mCore.OnAirSlot()).RemainingFrom(mCore.OnAirIndex(), mCore.Position());
    return FitText(remaining, SecondsUntil(mNext.When));
}

// Unlike FitLine it also answers when nothing is on air, with a remaining time of 0.
QString TScheduleRunner::NextSpoken() const {
    if (!Active() || !mNext.When.isValid())
        return {};
    double remaining = 0.0;
    if (mCore.IsOnAir())
        remaining =
            mCore.CartList(mCore.OnAirSlot()).RemainingFrom(mCore.OnAirIndex(), mCore.Position());
    return NextEventSpoken(EventOf(mNext), mNext.When, SecondsUntil(mNext.When), remaining);
}

// Brings the runner in line with the settings. The file is loaded again just when the path names
// another file, and SetRunning is called just on a change, because both start the reckoning over
// and drop a waiting occurrence.
void TPlayout::ApplySchedule() {
    const QString path = mSettings->ScheduleFile;
    if (path.isEmpty()) {
        if (mSchedule->Loaded())
            mSchedule->Unload();
    } else if (!mSchedule->Loaded() ||
               QFileInfo(mSchedule->Schedule().FileName()) != QFileInfo(path)) {
        if (!mSchedule->Load(path))
            SetStatus(QStringLiteral("The schedule could not be loaded: ") + mSchedule->LastError(),
                      QStringLiteral("schedule"));
    }
    if (mSchedule->Running() != mSettings->RunSchedule)
        mSchedule->SetRunning(mSettings->RunSchedule);
}

void TPlayout::PreAirCheckCommand() {
    if (!mSchedule->Loaded()) {
        SetStatus(QStringLiteral("Pre-air check: no schedule loaded"), QStringLiteral("schedule"));
        return;
    }
    // False here means that a check is still running, and the status line is then left alone.
    if (mSchedule->CheckPreAir(7))
        SetStatus(QStringLiteral("Pre-air check of the next 7 days..."),
                  QStringLiteral("schedule"));
}

void TPlayout::LoadScheduleCommand(const QString& path) {
    if (!mSchedule->Load(path)) {
        SetStatus(QStringLiteral("The schedule could not be loaded: ") + mSchedule->LastError(),
                  QStringLiteral("schedule"));
        mHost.ShowError(mSchedule->LastError());
        return;
    }
    // The path is remembered after a successful load, so a file that fails does not replace the
    // one in the settings.
    mSettings->ScheduleFile = path;
    SaveSettingsAfterDialog();
    const TScheduleFile& schedule = mSchedule->Schedule();
    mLog->Log(QStringLiteral("LOAD"), QStringLiteral("Schedule file %1  (%2 events)")
                                          .arg(path, QString::number(schedule.Events.size())));
    SetStatus(QStringLiteral("Loaded schedule %1, %2 events")
                  .arg(ExtractFileName(path), QString::number(schedule.Events.size())),
              QStringLiteral("schedule"));
    // A schedule can load and still have entries with errors; the box comes after the status line
    // and the log are written.
    if (!schedule.Errors().isEmpty())
        mHost.ShowWarnings(QStringLiteral("The schedule loaded with errors:\r\n\r\n"),
                           schedule.Errors());
    emit NowPlayingChanged();
}

// The choice is saved and passed on even with no schedule loaded; it then takes effect when one is
// loaded.
void TPlayout::RunScheduleChanged(bool on) {
    mSettings->RunSchedule = on;
    SaveSettingsAfterDialog();
    mSchedule->SetRunning(on);
    QString text = on ? QStringLiteral("Run schedule on") : QStringLiteral("Run schedule off");
    if (on && !mSchedule->Loaded())
        text += QStringLiteral(", no schedule loaded");
    emit Announcement(text, QStringLiteral("schedule"));
    emit NowPlayingChanged();
}
