// The remote control following the console's settings.
#include "RemoteControl.h"

#include "Playout.h"
#include "RemoteAuth.h"
#include "RemotePlayout.h"
#include "RemoteServer.h"
#include "TremlowLog.h"
#include "TremlowSettings.h"

// Keeps one server in step with the console's settings. The constructor and each SettingsApplied
// signal run Apply, which folds the settings the server depends on into one string and compares it
// with mRunning, the string of the server now listening. On a difference the old server is torn
// down before a new one is built, and mRunning is filled only once Listen has succeeded. Servers
// work through mHost, which is made on first need and outlives each of them. ReplaceRemoteKey
// stands apart: it works on a settings file and touches no running server.
TRemoteControl::TRemoteControl(TPlayout& playout)
    : mPlayout(playout) {
    connect(&mPlayout, &TPlayout::SettingsApplied, this, &TRemoteControl::Apply);
    Apply();
}

TRemoteControl::~TRemoteControl() {
    mServer.reset(); // before the host it serves
    mPlayout.SetRemoteStatus(QString());
}

void TRemoteControl::Apply() {
    const TTremlowSettings& settings = mPlayout.Settings();
    // Off gives an empty string, the same as mRunning when nothing listens; on, the bars keep it
    // from being empty.
    const QString wanted = settings.RemoteOn ? QStringLiteral("%1|%2|%3|%4")
                                                   .arg(settings.RemoteAddress)
                                                   .arg(settings.RemotePort)
                                                   .arg(settings.RemotePublicNowPlaying)
                                                   .arg(settings.RemoteKeyHash)
                                             : QString();
    // Settings applied with none of these changed leave the server alone. A failed start leaves
    // mRunning empty, so the next Apply tries again even with the same settings.
    if (wanted == mRunning)
        return;
    // The old server must let go of its port before the new one listens, as both may use the same
    // one.
    mServer.reset();
    mRunning.clear();
    mPlayout.SetRemoteStatus(QString());
    if (wanted.isEmpty())
        return;
    // Kept across restarts of the server, because it holds the history of plays.
    if (!mHost)
        mHost = std::make_unique<TRemotePlayout>(mPlayout);
    TRemoteOptions options;
    // No address means loopback, so only this machine can connect.
    const QString address =
        settings.RemoteAddress.isEmpty() ? QStringLiteral("127.0.0.1") : settings.RemoteAddress;
    if (!options.Address.setAddress(address)) {
        mPlayout.Log().LogError(
            QStringLiteral("Remote control: \"%1\" is not an address").arg(address));
        mPlayout.SetStatus(
            QStringLiteral("Remote control off: \"%1\" is not an address").arg(address));
        return;
    }
    options.Port = static_cast<quint16>(settings.RemotePort);
    options.PublicNowPlaying = settings.RemotePublicNowPlaying;
    options.KeyHash = settings.RemoteKeyHash;
    auto server = std::make_unique<TRemoteServer>(*mHost, options);
    if (!server->Listen()) {
        const QString text = QStringLiteral("Remote control could not listen on %1 port %2: %3")
                                 .arg(address)
                                 .arg(settings.RemotePort)
                                 .arg(server->LastError());
        mPlayout.Log().LogError(text);
        mPlayout.SetStatus(text);
        return;
    }
    mServer = std::move(server);
    mRunning = wanted;
    if (!options.Address.isLoopback()) {
        const QString text = QStringLiteral("Remote control listening on %1 port %2")
                                 .arg(address)
                                 .arg(settings.RemotePort);
        mPlayout.SetStatus(text);
        // Kept in a panel of its own for as long as it listens so.
        mPlayout.SetRemoteStatus(text);
    }
}

QString ReplaceRemoteKey(const QString& settingsFileName, QString& errorText) {
    TTremlowSettings settings;
    settings.LoadFromFile(settingsFileName);
    const QString key = NewRemoteKey();
    const QString hash = HashRemoteKey(key);
    // Nothing is saved yet here, so the old key's hash stays in the file.
    if (key.isEmpty() || hash.isEmpty()) {
        errorText = QStringLiteral("the key could not be made");
        return QString();
    }
    settings.RemoteKeyHash = hash;
    if (!settings.SaveToFile(settingsFileName)) {
        errorText = settings.LastError();
        return QString();
    }
    // Handed out only after the hash was saved; the file cannot give the key back.
    return key;
}
