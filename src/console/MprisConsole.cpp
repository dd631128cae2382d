// The console's window behind the remote control.
#include "MprisConsole.h"

#include "AudioEngine.h"
#include "SingleInstance.h"
#include "TremlowMain.h"
#include "TremlowSettings.h"

// Builds the console first, because the service takes it as its host, and the timer last, once
// there is a service to refresh. When the service cannot be made, the half-built console is
// destroyed on return and the caller gets null.
std::unique_ptr<TMprisConsole> TMprisConsole::Create(TMainForm& form, QDBusConnection bus) {
    std::unique_ptr<TMprisConsole> console(new TMprisConsole(form));
    console->mService = TMprisService::Create(*console, std::move(bus));
    if (!console->mService)
        return nullptr;
    // The service is the receiver, so Qt drops this connection when the service is destroyed.
    QObject::connect(&console->mRefreshTimer, &QTimer::timeout, console->mService.get(),
                     &TMprisService::Refresh);
    console->mRefreshTimer.start(RefreshIntervalMs);
    return console;
}

TMprisConsole::TMprisConsole(TMainForm& form)
    : mForm(form) {}

TMprisConsole::~TMprisConsole() {
    // No refresh may fire into a service that is being taken down, so the timer stops first.
    mRefreshTimer.stop();
    mService.reset(); // leaves the bus before the window's state goes
}

TMprisState TMprisConsole::MprisState() const {
    TMprisState state;
    const TMainForm& form = mForm;
    state.CanStart = form.IsIdle() && form.Engine && form.CartLists[csRotaplay]->Count() > 0 &&
                     !form.PlaylistLoading() && !form.Closing;
    const bool onAir = form.IsOnAir() && form.Engine;
    // With nothing on air the volume is that of the Rotaplay cart, the one Play starts.
    const int32_t slot = onAir ? form.OnAirSlot : static_cast<int32_t>(csRotaplay);
    // Cart volumes are percentages and the remote gets a fraction: 80 becomes 0.8.
    state.Volume = static_cast<double>(form.CartVolumes[slot]) / 100.0;
    if (!onAir) {
        // The next file on air is a new track, even the same file at the same place.
        mSlot = -1;
        mIndex = -1;
        mFileName.clear();
        state.TrackNumber = mTrackNumber;
        return state;
    }
    state.PlayState = form.PlayState == psPaused ? mpsPaused : mpsPlaying;
    state.FileName = form.Engine->FileName();
    state.Title = FileTitle(state.FileName);
    state.Length = form.Engine->Length();
    state.Position = form.Engine->Position();
    state.Album = form.Settings->CartCaption(static_cast<TCartSlot>(slot), false);
    // A change of slot, row or file counts as a new track. After an idle state was seen here mSlot
    // is -1, so the same file started again also raises the number, say from 4 to 5; pausing and
    // resuming leaves it alone.
    if (slot != mSlot || form.OnAirIndex != mIndex || state.FileName != mFileName) {
        mSlot = slot;
        mIndex = form.OnAirIndex;
        mFileName = state.FileName;
        ++mTrackNumber;
    }
    state.TrackNumber = mTrackNumber;
    return state;
}

void TMprisConsole::Play() {
    if (!mForm.Closing) // a closed console starts nothing
        mForm.PlayCart(csRotaplay);
}

void TMprisConsole::PauseOrResume() {
    mForm.PauseOrResume();
}

void TMprisConsole::Stop() {
    mForm.StopPlayback();
}

void TMprisConsole::Next() {
    mForm.SkipToNext();
}

void TMprisConsole::Raise() {
    BringToFront(mForm);
}
