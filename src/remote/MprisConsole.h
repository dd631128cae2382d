#pragma once

#include "Mpris.h"

#include <QDBusConnection>

#include <cstdint>
#include <memory>

class TMainForm;

class TPlayout;

// The console as the host of the remote control: the MPRIS commands are the window's F5
// (the Rotaplay cart), F9, F11 and F12, and its state is the playout's playing state and
// the engine's file. Each change the playout tells refreshes the service, which signals
// only what changed.
class TMprisConsole final : public TMprisHost {
public:
    // The remote control of form on bus, or null when there is no bus or the name is taken.
    static std::unique_ptr<TMprisConsole>
    Create(TMainForm& form, QDBusConnection bus = QDBusConnection::sessionBus());
    ~TMprisConsole() override;

    TMprisService& Service() const { return *mService; }

    TMprisState MprisState() const override;
    void Play() override;
    void PauseOrResume() override;
    void Stop() override;
    void Next() override;
    void Raise() override;

private:
    explicit TMprisConsole(TMainForm& form);

    // The service refreshes once the operation under way has told all its changes.
    void ScheduleRefresh();

    TMainForm& mForm;
    TPlayout& mPlayout;
    bool mRefreshPending = false;
    std::unique_ptr<TMprisService> mService;
    // Counts the files that went on air: each is a track of its own, even the same file
    // at the same place again.
    uint64_t mTrackNumber = 0;
};
