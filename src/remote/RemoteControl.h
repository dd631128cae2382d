#pragma once

#include <QObject>
#include <QString>

#include <memory>

class TPlayout;
class TRemotePlayout;
class TRemoteServer;

// The remote control as the settings ask for it: nothing listens while [Remote] Remote On
// is off; on, the server listens on Address:Port, and follows each change of the settings.
class TRemoteControl : public QObject {
    Q_OBJECT

public:
    explicit TRemoteControl(TPlayout& playout);
    ~TRemoteControl() override;

    // Starts, stops or restarts the server after the settings changed.
    void Apply();
    TRemoteServer* Server() const { return mServer.get(); }

private:
    TPlayout& mPlayout;
    std::unique_ptr<TRemotePlayout> mHost;
    std::unique_ptr<TRemoteServer> mServer;
    QString mRunning; // the settings the server runs with
};

// Makes a new key, keeps its hash in settingsFileName and answers it; empty with
// errorText when it could not be kept.
QString ReplaceRemoteKey(const QString& settingsFileName, QString& errorText);
