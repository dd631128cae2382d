#pragma once

#include "Mpris.h"

#include <QDBusConnection>

#include <cstdint>
#include <functional>
#include <memory>

class TPlayout;

// What the remote control asks of a window that shows the playout; a console without a
// window leaves both empty.
struct TMprisWindow {
    // Brings the window to the front (MPRIS Raise).
    std::function<void()> Raise;
    // The row selected in a cart's list, where Play starts; -1 (or empty): the cued row.
    std::function<int32_t(int32_t slot)> SelectedRow;
};

// The playout as the host of the remote control: the MPRIS commands are the console's F5
// (the Rotaplay cart), F9, F11 and F12, and its state is the playout's playing state and
// the engine's file. Each change the playout tells refreshes the service, which signals
// only what changed.
class TMprisConsole final : public TMprisHost {
public:
    // The remote control of playout on bus, or null when there is no bus or the name is
    // taken. GUI thread.
    static std::unique_ptr<TMprisConsole>
    Create(TPlayout& playout, TMprisWindow window = {},
           QDBusConnection bus = QDBusConnection::sessionBus());
    ~TMprisConsole() override;

    TMprisService& Service() const { return *mService; }

    TMprisState MprisState() const override;
    void Play() override;
    void PauseOrResume() override;
    void Stop() override;
    void Next() override;
    void Raise() override;

private:
    TMprisConsole(TPlayout& playout, TMprisWindow window);

    // The service refreshes once the operation under way has told all its changes.
    void ScheduleRefresh();

    TPlayout& mPlayout;
    TMprisWindow mWindow;
    bool mRefreshPending = false;
    std::unique_ptr<TMprisService> mService;
    // Counts the files that went on air: each is a track of its own, even the same file
    // at the same place again.
    uint64_t mTrackNumber = 0;
};
