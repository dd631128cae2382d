#pragma once

#include "Mpris.h"

#include <QDBusConnection>
#include <QTimer>

#include <cstdint>
#include <memory>

class TMainForm;

// The console's window as the host of the remote control: the MPRIS commands are the
// window's F5 (the Rotaplay cart), F9, F11 and F12, and its state is the window's playing
// state and the engine's file. The window does not announce its changes, so a short timer
// refreshes the service; the service signals only what changed.
class TMprisConsole final : public TMprisHost {
public:
    // How often the window's state is compared with what the remote saw.
    static constexpr int RefreshIntervalMs = 200;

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

    TMainForm& mForm;
    std::unique_ptr<TMprisService> mService;
    QTimer mRefreshTimer;
    // What was on air when last asked, to tell a new file from the one playing on.
    mutable int32_t mSlot = -1;
    mutable int32_t mIndex = -1;
    mutable QString mFileName;
    mutable uint64_t mTrackNumber = 0;
};
