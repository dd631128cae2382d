#pragma once

#include "RemoteAuth.h"
#include "RemoteHttp.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QThreadPool;
class QWebSocket;
class QWebSocketServer;

// What the remote control serves and acts on: the console behind a narrow face.
class TRemoteHost {
public:
    virtual ~TRemoteHost() = default;
    // The now-playing document; full adds the console's own state (the part behind the key).
    virtual QJsonObject NowPlaying(bool full) const = 0;
    // Carries out a command ({"command": ..., ...}); answers {"ok": ..., "reason": ...,
    // "state": ...}. ok false with a reason when the console refused it.
    virtual QJsonObject Command(const QJsonObject& command) = 0;
    // A line for the error log.
    virtual void LogError(const QString& text) = 0;
    // Set by the server: called with each change of the console, in order.
    std::function<void(const QString& type, const QJsonObject& data)> OnEvent;
};

struct TRemoteOptions {
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
    quint16 Port = 8750; // 0: any free port (tests)
    bool PublicNowPlaying = false;
    QString KeyHash;
    int32_t MaxConnections = 100;
    THttpLimits Limits;
    // A connection that has not sent a whole request by then is closed.
    int32_t RequestTimeoutMs = 10000;
};

// The remote control's HTTP and WebSocket server on one port: the page, the JSON
// interface and the event streams (WebSocket and Server-Sent Events). Runs on the GUI
// thread; only the key's slow hash runs on a worker.
class TRemoteServer : public QObject {
    Q_OBJECT

public:
    TRemoteServer(TRemoteHost& host, TRemoteOptions options);
    ~TRemoteServer() override;

    bool Listen();
    const QString& LastError() const { return mLastError; }
    quint16 Port() const;
    const TRemoteOptions& Options() const { return mOptions; }
    // Open connections of every kind: requests, event streams and WebSockets.
    int32_t ConnectionCount() const;
    int32_t EventClientCount() const;

private:
    struct TConnection;
    void Accept();
    // The connection of socket while both are still there (an answer that comes back
    // from a worker may find its peer gone); null otherwise.
    TConnection* Alive(const QPointer<QTcpSocket>& socket) const;
    void ReadRequest(TConnection& connection);
    void Route(TConnection& connection, const THttpRequest& request);
    // Calls done with whether the request carries the key (or a session of it); done may
    // run later (the first check of a key hashes it on a worker).
    void Authenticate(TConnection& connection, const THttpRequest& request,
                      std::function<void(bool)> done);
    // The 401 for a wrong or missing key, after the wait of its address.
    void Refuse(TConnection& connection, bool counted);
    bool OriginAllowed(const THttpRequest& request) const;
    void Answer(TConnection& connection, int32_t status, const QByteArray& type,
                const QByteArray& body, const QByteArray& extraHeaders = QByteArray());
    void AnswerJson(TConnection& connection, int32_t status, const QJsonObject& body);
    void ServeResource(TConnection& connection, const QString& name, const QByteArray& type);
    void Login(TConnection& connection, const THttpRequest& request);
    void StartEventStream(TConnection& connection);
    void StartWebSocket(TConnection& connection);
    void WebSocketReady();
    void Broadcast(const QString& type, const QJsonObject& data);
    void Drop(QTcpSocket* socket);

    TRemoteHost& mHost;
    TRemoteOptions mOptions;
    QString mLastError;
    QTcpServer* mServer = nullptr;
    QWebSocketServer* mWebSockets = nullptr;
    std::unique_ptr<QThreadPool> mHashing;
    QHash<QTcpSocket*, std::shared_ptr<TConnection>> mConnections;
    int32_t mConnectionCount = 0;
    QList<QPointer<QTcpSocket>> mEventStreams;
    QList<QPointer<QWebSocket>> mWebSocketClients;
    TFailureThrottle mThrottle;
    QElapsedTimer mLastFailureLog;
    int32_t mFailuresSinceLog = 0;
    QByteArray mKeyDigest;      // SecretDigest of the key once it was verified
    QSet<QByteArray> mSessions; // SecretDigest of each session token the login gave out
    uint64_t mEventNumber = 0;
};
