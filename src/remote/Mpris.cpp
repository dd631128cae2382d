// The MPRIS 2 service: two bus adaptors on one object, answering from the host's state.
//
//   bus method ----> adaptor slot ----> TMprisService (MPRIS's meaning) ----> host command
//   bus Get    ----> adaptor READ ----> host.MprisState()
//   Refresh()  ----> PropertiesChanged for what differs from the last Refresh, Seeked
#include "Mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace {

const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A jump of the position is a change beyond what playing on and the engine's jitter give.
constexpr double JumpTolerance = 0.5;  // seconds backwards, or forwards while paused
constexpr double AheadTolerance = 1.0; // seconds forwards beyond the time that passed

qlonglong Microseconds(double seconds) {
    return static_cast<qlonglong>(std::llround(seconds * 1e6));
}

QString PlaybackStatus(TMprisPlayState state) {
    switch (state) {
    case mpsPlaying:
        return QStringLiteral("Playing");
    case mpsPaused:
        return QStringLiteral("Paused");
    case mpsIdle:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap Metadata(const TMprisState& state) {
    QVariantMap metadata;
    if (state.PlayState == mpsIdle)
        return metadata; // no track
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(
                        QStringLiteral("/org/tremlow/Tremlow/track/%1").arg(state.TrackNumber))));
    if (state.Length >= 0.0)
        metadata.insert(QStringLiteral("mpris:length"), Microseconds(state.Length));
    metadata.insert(QStringLiteral("xesam:title"), state.Title);
    metadata.insert(QStringLiteral("xesam:url"),
                    QUrl::fromLocalFile(state.FileName).toString(QUrl::FullyEncoded));
    metadata.insert(QStringLiteral("xesam:album"), state.Album);
    return metadata;
}

} // namespace

// org.mpris.MediaPlayer2: the console as an application.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit TMprisRootAdaptor(TMprisService* service)
        : QDBusAbstractAdaptor(service)
        , mService(*service) {}

    // A remote never closes a console that may be on air: closing asks the operator.
    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Tremlow"); }
    QString DesktopEntry() const { return QStringLiteral("tremlow"); }
    // Nothing can be opened from outside (OpenUri does nothing).
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise() { mService.Host().Raise(); }
    void Quit() {}

private:
    TMprisService& mService;
};

// org.mpris.MediaPlayer2.Player: the keys F5, F9, F11 and F12, and what is on air.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit TMprisPlayerAdaptor(TMprisService* service)
        : QDBusAbstractAdaptor(service)
        , mService(*service) {
        connect(service, &TMprisService::Seeked, this, &TMprisPlayerAdaptor::Seeked);
    }

    QString PlaybackStatus() const { return Property("PlaybackStatus").toString(); }
    double Rate() const { return 1.0; }
    QVariantMap Metadata() const { return Property("Metadata").toMap(); }
    // Volume and Rate are read-only: the cart's volume is the operator's.
    double Volume() const { return Property("Volume").toDouble(); }
    qlonglong Position() const {
        const TMprisState state = mService.Host().MprisState();
        return state.PlayState == mpsIdle ? 0 : Microseconds(state.Position);
    }
    bool CanGoNext() const { return Property("CanGoNext").toBool(); }
    bool CanGoPrevious() const { return false; }
    bool CanPlay() const { return Property("CanPlay").toBool(); }
    bool CanPause() const { return Property("CanPause").toBool(); }
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }

public slots:
    void Next() { mService.Next(); }
    void Previous() {}
    void Pause() { mService.Pause(); }
    void PlayPause() { mService.PlayPause(); }
    void Stop() { mService.Stop(); }
    void Play() { mService.Play(); }
    // CanSeek is false: as MPRIS says, these do nothing.
    void Seek(qlonglong Offset) { Q_UNUSED(Offset) }
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
        Q_UNUSED(TrackId)
        Q_UNUSED(Position)
    }
    void OpenUri(const QString& Uri) { Q_UNUSED(Uri) }

signals:
    void Seeked(qlonglong Position);

private:
    QVariant Property(const char* name) const {
        return TMprisService::PlayerProperties(mService.Host().MprisState())
            .value(QLatin1String(name));
    }

    TMprisService& mService;
};

QVariantMap TMprisService::PlayerProperties(const TMprisState& state) {
    const bool onAir = state.PlayState != mpsIdle;
    return {
        {QStringLiteral("PlaybackStatus"), PlaybackStatus(state.PlayState)},
        {QStringLiteral("Metadata"), Metadata(state)},
        {QStringLiteral("Volume"), state.Volume},
        {QStringLiteral("CanGoNext"), onAir},
        {QStringLiteral("CanPlay"), onAir || state.CanStart},
        {QStringLiteral("CanPause"), onAir},
    };
}

std::unique_ptr<TMprisService> TMprisService::Create(TMprisHost& host, QDBusConnection bus,
                                                     const QString& serviceName) {
    if (!bus.isConnected())
        return nullptr;
    std::unique_ptr<TMprisService> service(new TMprisService(host, bus));
    // The object goes first, so a client that sees the name finds the player.
    if (!bus.registerObject(QString::fromLatin1(MprisObjectPath), service.get(),
                            QDBusConnection::ExportAdaptors))
        return nullptr;
    service->mObjectRegistered = true;
    if (!bus.registerService(serviceName))
        return nullptr;
    service->mServiceName = serviceName;
    return service;
}

TMprisService::TMprisService(TMprisHost& host, QDBusConnection bus)
    : mHost(host)
    , mBus(std::move(bus)) {
    new TMprisRootAdaptor(this);
    new TMprisPlayerAdaptor(this);
    mLast = mHost.MprisState();
    mSent = PlayerProperties(mLast);
    mSince.start();
}

TMprisService::~TMprisService() {
    if (!mServiceName.isEmpty())
        mBus.unregisterService(mServiceName);
    if (mObjectRegistered)
        mBus.unregisterObject(QString::fromLatin1(MprisObjectPath));
}

void TMprisService::Play() {
    const TMprisState state = mHost.MprisState();
    if (state.PlayState == mpsIdle)
        mHost.Play();
    else if (state.PlayState == mpsPaused)
        mHost.PauseOrResume();
    Refresh();
}

void TMprisService::Pause() {
    if (mHost.MprisState().PlayState == mpsPlaying)
        mHost.PauseOrResume();
    Refresh();
}

void TMprisService::PlayPause() {
    if (mHost.MprisState().PlayState != mpsIdle)
        mHost.PauseOrResume();
    Refresh();
}

void TMprisService::Stop() {
    if (mHost.MprisState().PlayState != mpsIdle)
        mHost.Stop();
    Refresh();
}

void TMprisService::Next() {
    if (mHost.MprisState().PlayState != mpsIdle)
        mHost.Next();
    Refresh();
}

//   last Refresh          now
//   |<---- elapsed ---->|
//   position p           expected in [p - JumpTolerance, p + elapsed + AheadTolerance]
//                        while playing at either end, else within p +- JumpTolerance.
// A device that falls behind plays on slower than the clock, never faster, so only a
// seek leaves the window.
bool TMprisService::PositionJumped(const TMprisState& now) const {
    if (now.PlayState == mpsIdle || mLast.PlayState == mpsIdle ||
        now.TrackNumber != mLast.TrackNumber)
        return false; // a new track says its position with its metadata
    const bool played = now.PlayState == mpsPlaying || mLast.PlayState == mpsPlaying;
    const double elapsed = played ? static_cast<double>(mSince.elapsed()) / 1000.0 : 0.0;
    const double ahead = played ? AheadTolerance : JumpTolerance;
    return now.Position < mLast.Position - JumpTolerance ||
           now.Position > mLast.Position + elapsed + ahead;
}

void TMprisService::Refresh() {
    const TMprisState state = mHost.MprisState();
    const QVariantMap properties = PlayerProperties(state);
    QVariantMap changed;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        if (mSent.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    const bool jumped = PositionJumped(state);
    mLast = state;
    mSent = properties;
    mSince.restart();
    if (!changed.isEmpty()) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(MprisObjectPath), PropertiesInterface,
                                       QStringLiteral("PropertiesChanged"));
        signal << PlayerInterface << changed << QStringList();
        mBus.send(signal);
    }
    if (jumped)
        emit Seeked(Microseconds(state.Position));
}

#include "Mpris.moc"
