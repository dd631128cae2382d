// The playout behind the remote control.
#include "MprisConsole.h"

#include "AudioEngine.h"
#include "Playout.h"
#include "TremlowSettings.h"

// Puts the playout on the session bus as a remote-controlled player. Create builds the console
// first, because the service asks it for MprisState while being constructed, and drops both if the
// service cannot be had. Bus commands then arrive through the service and go on to the playout,
// while the playout's signals come back through ScheduleRefresh, which has the service read
// MprisState again and signal what differs.
std::unique_ptr<TMprisConsole> TMprisConsole::Create(TPlayout& playout, TMprisWindow window,
                                                     QDBusConnection bus) {
    std::unique_ptr<TMprisConsole> console(new TMprisConsole(playout, std::move(window)));
    console->mService = TMprisService::Create(*console, std::move(bus));
    if (!console->mService)
        return nullptr;
    TMprisConsole* self = console.get();
    // One refresh after the operation that changed things, however many changes it told:
    // the remote then hears one PropertiesChanged per change.
    const auto refresh = [self] {
        self->ScheduleRefresh();
    };
    // The service is the context object, so these connections end with it. The lambdas hold a
    // plain pointer, which stays valid when the unique_ptr is moved to the caller.
    QObject::connect(&playout, &TPlayout::FileOnAir, self->mService.get(), [self] {
        // Counted before the refresh reads it: the same file played again then gets a new track
        // id, so its metadata differs and is signalled.
        ++self->mTrackNumber;
        self->ScheduleRefresh();
    });
    QObject::connect(&playout, &TPlayout::FileOffAir, self->mService.get(), refresh);
    QObject::connect(&playout, &TPlayout::PlayStateChanged, self->mService.get(), refresh);
    QObject::connect(&playout, &TPlayout::PositionChanged, self->mService.get(), refresh);
    QObject::connect(&playout, &TPlayout::VolumeChanged, self->mService.get(), refresh);
    QObject::connect(&playout, &TPlayout::CartChanged, self->mService.get(), refresh);
    QObject::connect(&playout, &TPlayout::CommandStatesChanged, self->mService.get(), refresh);
    QObject::connect(&playout, &TPlayout::PlaylistLoadStarted, self->mService.get(), refresh);
    QObject::connect(&playout, &TPlayout::PlaylistLoadFinished, self->mService.get(), refresh);
    return console;
}

TMprisConsole::TMprisConsole(TPlayout& playout, TMprisWindow window)
    : mPlayout(playout)
    , mWindow(std::move(window)) {}

TMprisConsole::~TMprisConsole() {
    mService.reset(); // leaves the bus before the console's state goes
}

TMprisState TMprisConsole::MprisState() const {
    TMprisState state;
    const TPlayout& playout = mPlayout;
    TAudioEngine* engine = playout.Engine();
    state.CanStart = playout.IsIdle() && engine && playout.CartList(csRotaplay).Count() > 0 &&
                     !playout.PlaylistLoading() && !playout.Closing();
    const bool onAir = playout.IsOnAir() && engine;
    const int32_t slot = onAir ? playout.OnAirSlot() : static_cast<int32_t>(csRotaplay);
    // The playout counts volume in percent, the remote as a fraction: 80 becomes 0.8.
    state.Volume = static_cast<double>(playout.CartVolume(slot)) / 100.0;
    state.TrackNumber = mTrackNumber;
    // Idle, the remaining fields keep their defaults: no file, unknown length, position 0.
    if (!onAir)
        return state;
    state.PlayState = playout.PlayState() == psPaused ? mpsPaused : mpsPlaying;
    state.FileName = engine->FileName();
    state.Title = FileTitle(state.FileName);
    state.Length = playout.Length();
    state.Position = playout.Position();
    state.Album = playout.Settings().CartCaption(static_cast<TCartSlot>(slot), false);
    return state;
}

void TMprisConsole::ScheduleRefresh() {
    // However many signals one operation emits, the first queues the refresh and the others return
    // here.
    if (mRefreshPending)
        return;
    mRefreshPending = true;
    QMetaObject::invokeMethod(
        mService.get(),
        [this] {
            // Cleared before Refresh, so a change told during it queues another refresh instead of
            // being lost.
            mRefreshPending = false;
            mService->Refresh();
        },
        Qt::QueuedConnection);
}

void TMprisConsole::Play() {
    // Without a window there is no selection to ask for, and -1 starts at the cued row.
    if (!mPlayout.Closing()) // a closing console starts nothing
        mPlayout.PlayCart(csRotaplay, mWindow.SelectedRow ? mWindow.SelectedRow(csRotaplay) : -1);
}

void TMprisConsole::PauseOrResume() {
    mPlayout.PauseOrResume();
}

void TMprisConsole::Stop() {
    mPlayout.StopPlayback();
}

void TMprisConsole::Next() {
    mPlayout.SkipToNext();
}

void TMprisConsole::Raise() {
    // Calling an empty std::function would throw.
    if (mWindow.Raise)
        mWindow.Raise();
}
