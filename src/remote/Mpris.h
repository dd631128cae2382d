#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>

// The remote control of the console on the session bus: the MPRIS 2 interfaces
// org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player, so media keys, the desktop's
// player widgets, playerctl and phone remotes can start, pause, skip and stop the console
// and see what is on air. Everything here runs on the GUI thread.

// The name the console takes on the bus and the path of its player object.
inline constexpr const char* MprisServiceName = "org.mpris.MediaPlayer2.tremlow";
inline constexpr const char* MprisObjectPath = "/org/mpris/MediaPlayer2";

enum TMprisPlayState : int32_t { mpsIdle = 0, mpsPlaying = 1, mpsPaused = 2 };

// What a remote sees of the console at one moment.
struct TMprisState {
    TMprisPlayState PlayState = mpsIdle;
    // Idle, Play would start something (the Rotaplay cart has files and audio works).
    bool CanStart = false;
    // The file on air (all empty or 0 while idle).
    QString FileName;      // full path
    QString Title;         // as the console shows it
    double Length = -1.0;  // seconds; below 0 when unknown
    double Position = 0.0; // seconds
    QString Album;         // the caption of the cart on air
    double Volume = 1.0;   // 0.0..1.0, of the cart on air (of the Rotaplay cart when idle)
    // Changes each time a file goes on air, also when the same file plays again.
    uint64_t TrackNumber = 0;
};

// What the console offers the remote control: its state and the commands behind its
// keys. The service maps the MPRIS methods onto these with MPRIS's meaning (Play while
// playing does nothing, Pause while paused does nothing, ...).
class TMprisHost {
public:
    virtual ~TMprisHost() = default;
    virtual TMprisState MprisState() const = 0;
    // F5: starts the Rotaplay cart; only called while idle.
    virtual void Play() = 0;
    // F9: pauses or resumes; only called while on air.
    virtual void PauseOrResume() = 0;
    // F12: stops what is on air.
    virtual void Stop() = 0;
    // F11: skips to the next file.
    virtual void Next() = 0;
    // Brings the console's window to the front.
    virtual void Raise() = 0;
};

// The service object behind the MPRIS interfaces. It answers the properties from the
// host's state when asked and signals changes when Refresh finds them.
class TMprisService : public QObject {
    Q_OBJECT

public:
    // The service on bus under serviceName, or null when the bus is not connected or the
    // name is taken by another program (the console then runs on without it, silently).
    static std::unique_ptr<TMprisService>
    Create(TMprisHost& host, QDBusConnection bus = QDBusConnection::sessionBus(),
           const QString& serviceName = QString::fromLatin1(MprisServiceName));
    ~TMprisService() override;

    TMprisHost& Host() const { return mHost; }
    // The properties of the player interface for state, without Position, which clients
    // ask for (MPRIS signals only jumps of it, with Seeked).
    static QVariantMap PlayerProperties(const TMprisState& state);

    // The MPRIS methods of the player interface, as the bus calls them.
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();

public slots:
    // Compares the host's state with the one last signalled and emits PropertiesChanged
    // for exactly the properties that differ, and Seeked when the position jumped rather
    // than played on. Cheap when nothing changed; call it after every change of state.
    void Refresh();

signals:
    // The position jumped (microseconds); relayed as the player's Seeked signal.
    void Seeked(qlonglong position);

private:
    TMprisService(TMprisHost& host, QDBusConnection bus);
    bool PositionJumped(const TMprisState& now) const;

    TMprisHost& mHost;
    QDBusConnection mBus;
    bool mObjectRegistered = false;
    QString mServiceName; // set once the name is ours
    QVariantMap mSent;    // the player properties as last signalled
    TMprisState mLast;    // the state at the last Refresh
    QElapsedTimer mSince; // time since the last Refresh
};
