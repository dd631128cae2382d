// The remote control's server: requests read with fixed bounds, the key checked before
// anything but the page and the public now-playing, commands only by POST from the page's
// own origin, and the console's changes pushed to WebSocket and event-stream clients.
#include "RemoteServer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRunnable>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Login sets this cookie, logout expires it and CookieValue looks it up, so all three have to use
// the same name.
const QByteArray SessionCookie = "tremlow_session";
// Bytes an event-stream client may lag behind before it is dropped.
constexpr qint64 MaxEventBacklog = 1 << 20;

// Each line brings its own CRLF, because Answer and StartEventStream paste this block between the
// status line and further headers. A line added without one would run into the next header.
const QByteArray CommonHeaders = "Cache-Control: no-store\r\n"
                                 "X-Content-Type-Options: nosniff\r\n"
                                 "Referrer-Policy: no-referrer\r\n"
                                 "X-Frame-Options: DENY\r\n";

// Goes out only with the page's files. Under this policy the page can run scripts and styles only
// from its own origin's files, so inline ones in index.html would not work.
const QByteArray PageHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "connect-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'\r\n";

// Returns the first cookie of that name, or an empty array when there is none; a cookie with an
// empty value looks the same as a missing one. The comparison is with lower-case "cookie", so it
// relies on header names being stored in lower case.
QByteArray CookieValue(const THttpRequest& request, QByteArrayView name) {
    for (const auto& [key, value] : request.Headers) {
        if (key != "cookie")
            continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray pair = part.trimmed();
            // The '=' must follow the name directly, so "tremlow_session2=x" is not taken for
            // "tremlow_session". The size test comes first to keep the index inside the pair.
            if (pair.startsWith(name) && pair.size() > name.size() && pair[name.size()] == '=')
                return pair.mid(name.size() + 1);
        }
    }
    return QByteArray();
}

QByteArray BearerKey(const THttpRequest& request) {
    const QByteArray value = request.Header("authorization");
    // 7 is the length of "Bearer " with its space: "Bearer abc" has 10 bytes and yields "abc",
    // while a bare "Bearer " fails the size test and counts as no key. The size test also has to
    // precede first(7), which needs that many bytes.
    if (value.size() > 7 && value.first(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return value.mid(7).trimmed();
    return QByteArray();
}

// Compact JSON holds no raw line breaks, since those inside strings are escaped. That lets the
// result stand on a single "data:" line of an event stream as well as in a WebSocket message.
QByteArray EventJson(const QString& type, uint64_t number, const QJsonObject& data) {
    QJsonObject event;
    event[QStringLiteral("type")] = type;
    event[QStringLiteral("seq")] = static_cast<qint64>(number);
    event[QStringLiteral("data")] = data;
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
}

} // namespace

// The page's files, from this static library's resources.
static void InitPageResources() {
    // The macro declares an outside function and cannot be used inside a namespace, hence a
    // function at file scope. Without this call the linker may leave a static library's resources
    // out, and the page's files would not be found.
    Q_INIT_RESOURCE(remote);
}

// What the server knows of one socket from Accept until Drop or StartWebSocket takes it out of
// mConnections, which owns it. The Deadline timer is a child of the socket and is deleted with it.
struct TRemoteServer::TConnection {
    QPointer<QTcpSocket> Socket;
    QString Address;
    bool Busy = false; // a request is being answered: later bytes wait
    QTimer* Deadline = nullptr;
};

// Opens no port yet; that is Listen's part. The host is kept by reference and its one OnEvent slot
// is taken, so the host must outlive the server and can feed one server at a time.
TRemoteServer::TRemoteServer(TRemoteHost& host, TRemoteOptions options)
    : mHost(host)
    , mOptions(std::move(options))
    , mHashing(std::make_unique<QThreadPool>()) {
    InitPageResources();
    mHashing->setMaxThreadCount(1); // a flood of wrong keys costs one core at most
    mHost.OnEvent = [this](const QString& type, const QJsonObject& data) {
        Broadcast(type, data);
    };
}

TRemoteServer::~TRemoteServer() {
    // Comes first so that a change of the host during the teardown no longer calls Broadcast on
    // this object.
    mHost.OnEvent = nullptr;
    // Drops the key checks still queued and waits for the one running, whose result is posted to
    // this object. After the wait no worker refers to the server any more.
    mHashing->clear();
    mHashing->waitForDone();
    for (const QPointer<QWebSocket>& client : std::as_const(mWebSocketClients))
        if (client)
            client->abort();
    // The keys are copied because abort emits disconnected, which runs Drop and removes the entry
    // from mConnections during the loop.
    const auto connections = mConnections.keys();
    for (QTcpSocket* socket : connections)
        socket->abort();
}

// On failure returns false with the reason in mLastError. A failed listen also deletes mServer and
// sets it back to null, so Port goes on answering 0.
bool TRemoteServer::Listen() {
    if (!RemoteCryptoReady()) {
        mLastError = QStringLiteral("the cryptography library could not start");
        return false;
    }
    mServer = new QTcpServer(this);
    mServer->setMaxPendingConnections(mOptions.MaxConnections);
    if (!mServer->listen(mOptions.Address, mOptions.Port)) {
        mLastError = mServer->errorString();
        delete mServer;
        mServer = nullptr;
        return false;
    }
    connect(mServer, &QTcpServer::pendingConnectionAvailable, this, &TRemoteServer::Accept);
    // This server never listens on a port itself. It only does the handshake for sockets that
    // StartWebSocket hands over, which is how both protocols share one port.
    mWebSockets =
        new QWebSocketServer(QStringLiteral("Tremlow"), QWebSocketServer::NonSecureMode, this);
    mWebSockets->setHandshakeTimeout(mOptions.RequestTimeoutMs);
    connect(mWebSockets, &QWebSocketServer::newConnection, this, &TRemoteServer::WebSocketReady);
    return true;
}

quint16 TRemoteServer::Port() const {
    // Asks the socket rather than the options: with the option at 0 the system picks the port, and
    // only the listening socket knows which.
    return mServer ? mServer->serverPort() : 0;
}

int32_t TRemoteServer::EventClientCount() const {
    return static_cast<int32_t>(mEventStreams.size() + mWebSocketClients.size());
}

int32_t TRemoteServer::ConnectionCount() const {
    // An event stream stays in mConnections and so is already in mConnectionCount. A WebSocket was
    // taken out of it by StartWebSocket and has to be added here.
    return mConnectionCount + static_cast<int32_t>(mWebSocketClients.size());
}

void TRemoteServer::Accept() {
    // Loops until the queue is empty, since several connections may be waiting by the time the
    // signal is handled.
    while (QTcpSocket* socket = mServer->nextPendingConnection()) {
        // WebSockets count towards the same limit: with a maximum of 100, 60 requests and streams
        // plus 40 WebSockets make the next caller get the 503. A socket turned away never enters
        // mConnections, so it needs its own deleteLater.
        if (mConnectionCount + mWebSocketClients.size() >= mOptions.MaxConnections) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n");
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        ++mConnectionCount;
        auto connection = std::make_shared<TConnection>();
        connection->Socket = socket;
        connection->Address = socket->peerAddress().toString();
        connection->Deadline = new QTimer(socket);
        connection->Deadline->setSingleShot(true);
        connection->Deadline->start(mOptions.RequestTimeoutMs);
        // The abort emits disconnected, so a timeout is cleaned up by Drop like any other end of a
        // connection.
        connect(connection->Deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        mConnections.insert(socket, connection);
        // The lambda holds the socket and looks the entry up each time, because the TConnection
        // may have left the map since the signal was connected.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const auto found = mConnections.find(socket);
            if (found != mConnections.end())
                ReadRequest(*found.value());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Drop(socket); });
        // Bytes that came in before readyRead was connected give no signal of their own, so a
        // request that is already there is read now. The local shared_ptr keeps the TConnection
        // alive through the call even if its entry is removed.
        if (socket->bytesAvailable() > 0)
            ReadRequest(*connection);
    }
}

void TRemoteServer::Drop(QTcpSocket* socket) {
    // Only the call that really removes the entry goes on. That keeps mConnectionCount equal to
    // the size of the map, whichever way the socket ends.
    if (mConnections.remove(socket) == 0)
        return;
    --mConnectionCount;
    mEventStreams.removeAll(QPointer<QTcpSocket>(socket));
    mEventStreams.removeAll(QPointer<QTcpSocket>());
    // Deleted later, not now, because this runs inside a signal of the same socket.
    socket->deleteLater();
}

// Runs on each arrival of bytes and parses from the first byte again until the request is whole.
// Busy is set then and not cleared, so a connection carries one request, and Answer closes it.
void TRemoteServer::ReadRequest(TConnection& connection) {
    QTcpSocket* socket = connection.Socket;
    if (!socket || connection.Busy)
        return;
    // Peeked, not read: a WebSocket upgrade hands the socket on with its handshake unread.
    const QByteArray data =
        socket->peek(mOptions.Limits.MaxHeadBytes + mOptions.Limits.MaxBodyBytes + 1);
    THttpRequest request;
    const THttpParseResult parsed = ParseHttpRequest(data, request, mOptions.Limits);
    // Nothing has been consumed, so the next readyRead sees these bytes again together with the
    // new ones. The Deadline timer limits how long this can go on.
    if (parsed.State == hpIncomplete)
        return;
    connection.Busy = true;
    if (parsed.State == hpError) {
        socket->readAll();
        Answer(connection, parsed.Status, "text/plain; charset=utf-8",
               HttpReason(parsed.Status) + '\n');
        return;
    }
    // Consumes exactly this request. An upgrade stays in the buffer because the WebSocket server
    // has to read the handshake itself.
    if (!request.IsWebSocketUpgrade())
        socket->read(parsed.Length);
    Route(connection, request);
}

bool TRemoteServer::OriginAllowed(const THttpRequest& request) const {
    if (request.Header("sec-fetch-site") == "cross-site")
        return false;
    if (!request.HasHeader("origin"))
        return true; // not a browser's cross-origin request: the key guards it
    const QByteArray origin = request.Header("origin");
    const QByteArray host = request.Header("host");
    return !host.isEmpty() && origin == "http://" + host;
}

// Tries the cheap ways first: a known session, then the digest of a key already verified, and only
// then the slow hash on the worker. As done may run long after the caller returned, callers
// capture a QPointer to the socket and find the connection again with Alive.
void TRemoteServer::Authenticate(TConnection& connection, const THttpRequest& request,
                                 std::function<void(bool)> done) {
    const QByteArray session = CookieValue(request, SessionCookie);
    if (!session.isEmpty() && mSessions.contains(SecretDigest(session))) {
        done(true);
        return;
    }
    const QByteArray key = BearerKey(request);
    // With no key offered, or none set in the options, the answer is no at once and nothing is
    // hashed.
    if (key.isEmpty() || mOptions.KeyHash.isEmpty()) {
        done(false);
        return;
    }
    const QByteArray digest = SecretDigest(key);
    // Filled by the first successful check. From then on right and wrong keys alike are settled
    // here by comparing digests; until then each key offered costs a run on the worker.
    if (!mKeyDigest.isEmpty()) {
        done(EqualInConstantTime(digest, mKeyDigest));
        return;
    }
    // The first key offered is checked against the stored hash on the worker.
    QPointer<TRemoteServer> self(this);
    QPointer<QTcpSocket> socket = connection.Socket;
    const QString hash = mOptions.KeyHash;
    const QString offered = QString::fromUtf8(key);
    // Everything the worker needs is captured by value. The TConnection and the request belong to
    // the GUI thread and may be gone before the hash is finished.
    QRunnable* check = QRunnable::create([self, socket, hash, offered, digest, done] {
        const bool ok = VerifyRemoteKey(offered, hash);
        // Queued back to the GUI thread, since mKeyDigest, the sockets and whatever done touches
        // are used only there.
        QMetaObject::invokeMethod(
            self.data(),
            [self, socket, ok, digest, done] {
                if (!self)
                    return;
                // Kept even if the client has left in the meantime, so the next caller with this
                // key is spared the slow hash. A wrong key leaves the digest empty.
                if (ok)
                    self->mKeyDigest = digest;
                if (socket)
                    done(ok);
            },
            Qt::QueuedConnection);
    });
    mHashing->start(check);
}

// A counted refusal raises the failures of the address and may be delayed; an uncounted one is
// answered at once, even if the address still has a wait to serve.
void TRemoteServer::Refuse(TConnection& connection, bool counted) {
    const QString address = connection.Address;
    if (counted) {
        const int32_t failures = mThrottle.Fail(address);
        ++mFailuresSinceLog;
        // At most one log line in 60000 ms, a minute. mFailuresSinceLog runs over all addresses,
        // so a line may say 12 wrong keys though the address it names, the last one, sent only a
        // few of them.
        if (failures > TFailureThrottle::FreeFailures &&
            (!mLastFailureLog.isValid() || mLastFailureLog.elapsed() >= 60000)) {
            mHost.LogError(QStringLiteral("Remote control: %1 wrong keys, the last from %2; its "
                                          "answers are slowed")
                               .arg(mFailuresSinceLog)
                               .arg(address));
            mLastFailureLog.start();
            mFailuresSinceLog = 0;
        }
    }
    // Read after Fail, so the wait already takes this failure into account.
    const int64_t wait = mThrottle.WaitFor(address);
    QPointer<QTcpSocket> socket = connection.Socket;
    const auto answer = [this, socket] {
        if (!socket)
            return;
        auto found = mConnections.find(socket.data());
        if (found == mConnections.end())
            return;
        QJsonObject body;
        body[QStringLiteral("ok")] = false;
        body[QStringLiteral("reason")] = QStringLiteral("the access key is missing or wrong");
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        Answer(*found.value(), 401, "application/json", json,
               "WWW-Authenticate: Bearer realm=\"Tremlow\"\r\n");
    };
    if (wait <= 0 || !counted) {
        answer();
        return;
    }
    // The wait may be longer than what is left of the request's deadline, which would abort the
    // socket before the 401 is sent.
    connection.Deadline->stop();
    QTimer::singleShot(static_cast<int>(wait), this, answer);
}

TRemoteServer::TConnection* TRemoteServer::Alive(const QPointer<QTcpSocket>& socket) const {
    if (!socket)
        return nullptr;
    // A living socket is not enough: one handed to the WebSocket server still exists but has no
    // entry here, and must not be answered as HTTP.
    const auto found = mConnections.find(socket.data());
    return found == mConnections.end() ? nullptr : found.value().get();
}

// The order of the checks matters. The page's files need no key and come before the origin check,
// so a link on another site can still open the page; everything that reads a key or a session
// comes after it.
void TRemoteServer::Route(TConnection& connection, const THttpRequest& request) {
    const QByteArray& path = request.Path;
    const QByteArray& method = request.Method;
    const bool get = method == "GET";
    const bool post = method == "POST";

    if (path == "/" || path == "/index.html") {
        if (!get)
            return Answer(connection, 405, "text/plain", "Method Not Allowed\n", "Allow: GET\r\n");
        return ServeResource(connection, QStringLiteral(":/remote/page/index.html"),
                             "text/html; charset=utf-8");
    }
    if (path == "/remote.js" || path == "/remote.css") {
        if (!get)
            return Answer(connection, 405, "text/plain", "Method Not Allowed\n", "Allow: GET\r\n");
        return path == "/remote.js"
                   ? ServeResource(connection, QStringLiteral(":/remote/page/remote.js"),
                                   "text/javascript; charset=utf-8")
                   : ServeResource(connection, QStringLiteral(":/remote/page/remote.css"),
                                   "text/css; charset=utf-8");
    }
    const bool known = path == "/api/nowplaying" || path == "/api/command" ||
                       path == "/api/events" || path == "/login" || path == "/logout";
    if (!known)
        return Answer(connection, 404, "text/plain", "Not Found\n");
    if (!OriginAllowed(request)) {
        QJsonObject body;
        body[QStringLiteral("ok")] = false;
        body[QStringLiteral("reason")] = QStringLiteral("requests from another site are refused");
        return AnswerJson(connection, 403, body);
    }
    if (path == "/login") {
        if (!post)
            return Answer(connection, 405, "text/plain", "Method Not Allowed\n", "Allow: POST\r\n");
        return Login(connection, request);
    }
    if (path == "/logout") {
        if (!post)
            return Answer(connection, 405, "text/plain", "Method Not Allowed\n", "Allow: POST\r\n");
        // Needs no valid session and answers 204 either way. The set holds digests, so the
        // cookie's token is hashed before it is removed.
        const QByteArray session = CookieValue(request, SessionCookie);
        if (!session.isEmpty())
            mSessions.remove(SecretDigest(session));
        return Answer(connection, 204, QByteArray(), QByteArray(),
                      "Set-Cookie: " + SessionCookie +
                          "=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict\r\n");
    }
    if (path == "/api/nowplaying") {
        if (!get)
            return Answer(connection, 405, "text/plain", "Method Not Allowed\n", "Allow: GET\r\n");
        // A caller that offers a key or a cookie is held to it even when now-playing is public: a
        // stale session gets a 401, not the shorter public document, so the client learns that it
        // must log in again.
        const bool offersKey =
            !BearerKey(request).isEmpty() || !CookieValue(request, SessionCookie).isEmpty();
        if (mOptions.PublicNowPlaying && !offersKey)
            return AnswerJson(connection, 200, mHost.NowPlaying(false));
        QPointer<QTcpSocket> socket = connection.Socket;
        return Authenticate(connection, request, [this, socket, offersKey](bool ok) {
            TConnection* alive = Alive(socket);
            if (!alive)
                return;
            TConnection& c = *alive;
            // Counted only if something was offered. Commands, events and logins count a missing
            // key as a failure too.
            if (!ok)
                return Refuse(c, offersKey);
            mThrottle.Succeed(c.Address);
            AnswerJson(c, 200, mHost.NowPlaying(true));
        });
    }
    if (path == "/api/command") {
        if (!post)
            return Answer(connection, 405, "text/plain", "Method Not Allowed\n", "Allow: POST\r\n");
        QPointer<QTcpSocket> socket = connection.Socket;
        // Cuts off parameters: "application/json; charset=utf-8" becomes "application/json". Type
        // and body are copied because the request is gone once Route has returned, while the check
        // may still be running.
        const QByteArray type = request.Header("content-type").split(';').first().trimmed();
        const QByteArray body = request.Body;
        return Authenticate(connection, request, [this, socket, type, body](bool ok) {
            TConnection* alive = Alive(socket);
            if (!alive)
                return;
            TConnection& c = *alive;
            if (!ok)
                return Refuse(c, true);
            mThrottle.Succeed(c.Address);
            if (type.compare("application/json", Qt::CaseInsensitive) != 0)
                return Answer(c, 415, "text/plain", "Send the command as application/json\n");
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(body, &error);
            // Valid JSON that is not an object, such as an array, is turned down here as well.
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                QJsonObject answer;
                answer[QStringLiteral("ok")] = false;
                answer[QStringLiteral("reason")] = QStringLiteral("the command is not JSON");
                return AnswerJson(c, 400, answer);
            }
            const QJsonObject answer = mHost.Command(document.object());
            // 409 means the host refused the command. An answer without "ok" reads as false and
            // gets 409 too.
            AnswerJson(c, answer.value(QStringLiteral("ok")).toBool() ? 200 : 409, answer);
        });
    }
    // /api/events
    if (!get)
        return Answer(connection, 405, "text/plain", "Method Not Allowed\n", "Allow: GET\r\n");
    QPointer<QTcpSocket> socket = connection.Socket;
    const bool upgrade = request.IsWebSocketUpgrade();
    Authenticate(connection, request, [this, socket, upgrade](bool ok) {
        TConnection* alive = Alive(socket);
        if (!alive)
            return;
        TConnection& c = *alive;
        if (!ok) {
            // The handshake was only peeked at and no WebSocket will read it now, so it is
            // discarded before the plain HTTP refusal.
            if (upgrade)
                socket->readAll();
            return Refuse(c, true);
        }
        mThrottle.Succeed(c.Address);
        if (upgrade)
            StartWebSocket(c);
        else
            StartEventStream(c);
    });
}

void TRemoteServer::Login(TConnection& connection, const THttpRequest& request) {
    const QUrlQuery form(QString::fromUtf8(request.Body));
    const QString key = form.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).trimmed();
    // A fresh request without cookies makes Authenticate judge the key that was typed in; a valid
    // session in the browser would otherwise let a wrong key through. An empty key becomes "Bearer
    // " and fails as a missing one.
    THttpRequest asBearer;
    asBearer.Headers.emplace_back("authorization", "Bearer " + key.toUtf8());
    QPointer<QTcpSocket> socket = connection.Socket;
    Authenticate(connection, asBearer, [this, socket](bool ok) {
        TConnection* alive = Alive(socket);
        if (!alive)
            return;
        TConnection& c = *alive;
        if (!ok)
            return Refuse(c, true);
        mThrottle.Succeed(c.Address);
        const QByteArray token = RandomToken(32);
        // Only the digest is kept; the token itself goes out in the cookie. The set lives in
        // memory, so the sessions end with this object.
        mSessions.insert(SecretDigest(token));
        Answer(c, 204, QByteArray(), QByteArray(),
               "Set-Cookie: " + SessionCookie + '=' + token +
                   "; Path=/; HttpOnly; SameSite=Strict\r\n");
    });
}

// Writes the whole response and closes. disconnectFromHost first sends what is still buffered, so
// the body is not cut short. Each line in extraHeaders must end in CRLF, and an empty type leaves
// Content-Type out.
void TRemoteServer::Answer(TConnection& connection, int32_t status, const QByteArray& type,
                           const QByteArray& body, const QByteArray& extraHeaders) {
    QTcpSocket* socket = connection.Socket;
    if (!socket)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpReason(status) + "\r\n" +
                      CommonHeaders + extraHeaders;
    if (!type.isEmpty())
        head += "Content-Type: " + type + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

void TRemoteServer::AnswerJson(TConnection& connection, int32_t status, const QJsonObject& body) {
    Answer(connection, status, "application/json",
           QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The name comes from Route's fixed strings, not from the request's path, so a caller cannot
// choose another resource.
void TRemoteServer::ServeResource(TConnection& connection, const QString& name,
                                  const QByteArray& type) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return Answer(connection, 404, "text/plain", "Not Found\n");
    Answer(connection, 200, type, file.readAll(), PageHeaders);
}

void TRemoteServer::StartEventStream(TConnection& connection) {
    QTcpSocket* socket = connection.Socket;
    // A stream stays open for as long as the client likes; a running deadline would abort it.
    connection.Deadline->stop();
    socket->write("HTTP/1.1 200 OK\r\n" + CommonHeaders +
                  "Content-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    const QJsonObject now = mHost.NowPlaying(true);
    // The snapshot carries the number of the last event sent. If that is 41, the next Broadcast
    // arrives as 42, and as both run on the GUI thread no event falls between this write and the
    // append below.
    socket->write("event: nowplaying\ndata: " +
                  EventJson(QStringLiteral("nowplaying"), mEventNumber, now) + "\n\n");
    mEventStreams.append(socket);
    // Whatever the client sends on now is not read.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Reading and discarding keeps the socket's buffer from filling up. The disconnected signal is
    // still connected, so Drop takes the stream off the list.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
}

void TRemoteServer::StartWebSocket(TConnection& connection) {
    QTcpSocket* socket = connection.Socket;
    connection.Deadline->stop();
    // The WebSocket takes the socket over: from now on it counts as a WebSocket client.
    disconnect(socket, nullptr, this, nullptr);
    // The map owned the TConnection, so the reference passed in may be dangling from here on. Only
    // the local socket pointer is used below.
    mConnections.remove(socket);
    --mConnectionCount;
    mWebSockets->handleConnection(socket);
}

void TRemoteServer::WebSocketReady() {
    while (QWebSocket* client = mWebSockets->nextPendingConnection()) {
        // Moves the client from the WebSocket server to this object, which then owns it until
        // disconnected schedules its deletion.
        client->setParent(this);
        // Nothing here listens to what a client sends, so 4096 bytes are ample, and larger
        // messages are not buffered.
        client->setMaxAllowedIncomingFrameSize(4096);
        client->setMaxAllowedIncomingMessageSize(4096);
        mWebSocketClients.append(client);
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            mWebSocketClients.removeAll(QPointer<QWebSocket>(client));
            client->deleteLater();
        });
        const QJsonObject now = mHost.NowPlaying(true);
        client->sendTextMessage(
            QString::fromUtf8(EventJson(QStringLiteral("nowplaying"), mEventNumber, now)));
    }
}

void TRemoteServer::Broadcast(const QString& type, const QJsonObject& data) {
    // The number rises even when nobody listens, so a client that sees 8 followed by 10 knows it
    // has missed an event.
    const QByteArray json = EventJson(type, ++mEventNumber, data);
    if (!mWebSocketClients.isEmpty()) {
        const QString text = QString::fromUtf8(json);
        for (const QPointer<QWebSocket>& client : std::as_const(mWebSocketClients))
            if (client)
                client->sendTextMessage(text);
    }
    if (mEventStreams.isEmpty())
        return;
    // The blank line at the end is what makes an event-stream client deliver the event.
    const QByteArray frame = "event: " + type.toUtf8() + "\ndata: " + json + "\n\n";
    // Iterates over a copy, because the abort below runs Drop, which removes the socket from
    // mEventStreams.
    const QList<QPointer<QTcpSocket>> streams = mEventStreams;
    for (const QPointer<QTcpSocket>& socket : streams) {
        if (!socket)
            continue;
        // A client that has stopped reading lets its unsent bytes pile up in memory. Past 1 << 20,
        // or 1048576 bytes, it is cut off, and it gets a fresh snapshot if it connects again.
        if (socket->bytesToWrite() > MaxEventBacklog)
            socket->abort();
        else
            socket->write(frame);
    }
}
