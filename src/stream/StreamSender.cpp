// The source connection: a plain TCP probe for a clear reason when the server cannot be
// reached, then libshout's HTTP source protocol in non-blocking mode.
#include "StreamSender.h"

#include <shout/shout.h>

#include <QByteArray>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Applies to each address in turn during the probe, and once more to libshout's own connection and
// login.
constexpr auto ConnectTimeout = 10s;
// Used twice for a title: for connecting, then for the request and its reply together.
constexpr auto MetadataTimeout = std::chrono::milliseconds(3000);
constexpr auto PollStep = 20ms;

// libshout needs shout_init once before its other calls; call_once keeps this true when several
// senders are made, on different threads too.
void InitShout() {
    static std::once_flag once;
    std::call_once(once, [] { shout_init(); });
}

// A TCP connection to host:port made within timeout, as a non-blocking socket; -1 with
// reason ("connection refused", "no answer from the server", ...) when there is none.
int ConnectTo(const QByteArray& host, int port, const std::atomic<bool>& cancel,
              std::chrono::milliseconds timeout, QString& reason) {
    // Tries the addresses of the name in order, IPv4 and IPv6 alike, until one connects. The
    // timeout starts anew for each: at 10 s, two silent addresses take up to 20 s. The caller owns
    // the returned socket and must close it.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int lookup = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (lookup != 0) {
        reason = QStringLiteral("server name not found (%1)")
                     .arg(QString::fromUtf8(::gai_strerror(lookup)));
        return -1;
    }
    // Also the result when cancel is set before the first attempt, which then reads as "no answer
    // from the server".
    int error = ETIMEDOUT;
    int connected = -1;
    for (addrinfo* a = found; a && !cancel.load() && connected < 0; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            error = 0;
        } else if (errno != EINPROGRESS) {
            error = errno;
        } else {
            // Stays in place if the wait runs out; otherwise getsockopt overwrites it with the
            // outcome of the connect, 0 for success.
            error = ETIMEDOUT;
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (!cancel.load() && std::chrono::steady_clock::now() < deadline) {
                pollfd p{fd, POLLOUT, 0};
                // Waits in steps of 100 ms, so a cancel is noticed soon and not only at the
                // deadline.
                if (::poll(&p, 1, 100) > 0) {
                    socklen_t length = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    break;
                }
            }
        }
        if (error == 0)
            connected = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
    if (connected >= 0)
        return connected;
    if (error == ETIMEDOUT)
        reason = QStringLiteral("no answer from the server");
    else
        reason = QString::fromLocal8Bit(std::strerror(error)).toLower();
    return -1;
}

// Waits until fd is ready for events, the deadline passes or cancel is set.
bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline,
               const std::atomic<bool>& cancel) {
    // An error or a hang-up on the socket also makes poll return above 0, so true does not promise
    // data or room; the send or recv that follows finds out.
    while (!cancel.load() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, events, 0};
        if (::poll(&p, 1, 100) > 0)
            return true;
    }
    return false;
}

// The server's metadata request (what libshout's would send), made here with a time
// limit: libshout's own waits on the server for as long as the system lets it.
//
// It names no character set, so the server keeps the title's bytes as they come: Icecast
// 2.4 converts a title with a named set into its mount's set, ISO 8859-1 unless the
// mount says otherwise, and writes what Latin-1 lacks as "&#1053;" (that listeners then
// see). Sent as they are, listeners get UTF-8 whatever the mount's set.
bool RequestTitle(const TStreamTarget& target, const QString& title,
                  const std::atomic<bool>& cancel) {
    // Opens a connection of its own beside the stream's, sends one request and reads just enough
    // of the reply to see the status. Any failure gives false and leaves the running stream alone.
    QString reason;
    const int fd = ConnectTo(target.Host.toUtf8(), target.Port, cancel, MetadataTimeout, reason);
    if (fd < 0)
        return false;
    const QByteArray credentials = (target.User + u':' + target.Password).toUtf8().toBase64();
    // Percent-encoding keeps a title from breaking the query: "A & B" becomes "A%20%26%20B", where
    // a bare & would start another parameter.
    const QByteArray request =
        "GET /admin/metadata?mode=updinfo&mount=" + QUrl::toPercentEncoding(target.Mount) +
        "&song=" + QUrl::toPercentEncoding(title) + " HTTP/1.0\r\nHost: " + target.Host.toUtf8() +
        ':' + QByteArray::number(target.Port) + "\r\nAuthorization: Basic " + credentials +
        "\r\nUser-Agent: Tremlow\r\n\r\n";
    // One deadline for sending and receiving together, so a server that answers in small pieces
    // cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + MetadataTimeout;
    qsizetype sent = 0;
    while (sent < request.size() && WaitReady(fd, POLLOUT, deadline, cancel)) {
        // The socket is non-blocking and may take only part of the request, so sent marks where
        // the next send goes on. MSG_NOSIGNAL turns a closed connection into an error instead of
        // SIGPIPE.
        const ssize_t n = ::send(fd, request.constData() + sent,
                                 static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    QByteArray reply;
    char buffer[512];
    // The status line is all that counts, so reading stops at the first line end; a request that
    // was not sent whole skips the loop and fails below.
    while (sent == request.size() && !reply.contains("\r\n") &&
           WaitReady(fd, POLLIN, deadline, cancel)) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    ::close(fd);
    // In "HTTP/1.0 200 OK" the version takes the first 8 characters; the 5 after them are " 200 ",
    // trimmed to "200".
    return reply.startsWith("HTTP/1.") && reply.mid(8, 5).trimmed().startsWith("200");
}

// The station's stream headers (ice-name, ice-description, ice-genre, ice-url), each
// only when it is set.
bool SetStationHeaders(shout* connection, const TStreamTarget& target) {
    // Holds pointers to the target's strings, so nothing is copied until a value is set.
    const std::pair<const char*, const QString*> headers[] = {
        {SHOUT_META_NAME, &target.Name},
        {SHOUT_META_DESCRIPTION, &target.Description},
        {SHOUT_META_GENRE, &target.Genre},
        {SHOUT_META_URL, &target.Url}};
    for (const auto& [name, value] : headers)
        if (!value->isEmpty() &&
            shout_set_meta(connection, name, value->toUtf8().constData()) != SHOUTERR_SUCCESS)
            return false;
    return true;
}

} // namespace

QString TStreamTarget::Where() const {
    return Host + u':' + QString::number(Port) + Mount;
}

TStreamSender::TStreamSender() {
    InitShout();
}

TStreamSender::~TStreamSender() {
    Close();
}

// The one way out for failures in Open and Send: it records the kind and the text, then closes the
// connection. Reasons made from shout_get_error are copied into a QString before the call, as
// Close frees the object that owns that text. It returns false so that callers can return its
// result directly.
bool TStreamSender::Fail(TSendFailure failure, const QString& reason) {
    mFailure = failure;
    mLastError = reason;
    Close();
    return false;
}

// Runs in three steps: a plain connection that shows whether the server can be reached, the
// libshout settings, then the login, polled until it is decided. Cancel is looked at during both
// waits.
bool TStreamSender::Open(const TStreamTarget& target, const std::atomic<bool>& cancel) {
    Close();
    mTarget = target;
    mFailure = sfrNone;
    mLastError.clear();
    const QByteArray host = target.Host.toUtf8();
    QString reason;
    // Carries no data and is closed at once; libshout makes its own connection afterwards.
    const int probe = ConnectTo(host, target.Port, cancel, ConnectTimeout, reason);
    if (probe < 0)
        return Fail(sfrUnreachable, reason);
    ::close(probe);
    // Only the address is kept, for SetTitle, so the flag must outlive the open connection.
    mCancel = &cancel;

    mShout = shout_new();
    if (!mShout)
        return Fail(sfrUnreachable, QStringLiteral("out of memory"));
    const QByteArray mount = target.Mount.toUtf8();
    const QByteArray user = target.User.toUtf8();
    const QByteArray password = target.Password.toUtf8();
    // Vorbis and Opus share one value, since both travel in Ogg.
    const unsigned int format = target.Format == sfMp3 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG;
    // The chain stops at the first setting libshout rejects. All of them, non-blocking mode
    // included, have to be made before shout_open, as libshout refuses changes on an open
    // connection.
    const bool set =
        shout_set_host(mShout, host.constData()) == SHOUTERR_SUCCESS &&
        shout_set_port(mShout, static_cast<unsigned short>(target.Port)) == SHOUTERR_SUCCESS &&
        shout_set_mount(mShout, mount.constData()) == SHOUTERR_SUCCESS &&
        shout_set_user(mShout, user.constData()) == SHOUTERR_SUCCESS &&
        shout_set_password(mShout, password.constData()) == SHOUTERR_SUCCESS &&
        shout_set_protocol(mShout, SHOUT_PROTOCOL_HTTP) == SHOUTERR_SUCCESS &&
        shout_set_content_format(mShout, format, SHOUT_USAGE_AUDIO, nullptr) == SHOUTERR_SUCCESS &&
        shout_set_tls(mShout, SHOUT_TLS_DISABLED) == SHOUTERR_SUCCESS &&
        shout_set_agent(mShout, "Tremlow") == SHOUTERR_SUCCESS &&
        shout_set_audio_info(mShout, SHOUT_AI_BITRATE,
                             QByteArray::number(target.Bitrate).constData()) == SHOUTERR_SUCCESS &&
        SetStationHeaders(mShout, target) && shout_set_nonblocking(mShout, 1) == SHOUTERR_SUCCESS;
    if (!set)
        return Fail(sfrUnreachable, QStringLiteral("the server settings are not usable"));

    // In non-blocking mode this normally returns SHOUTERR_BUSY with the connection still being
    // made; each shout_get_connected call in the loop moves it on and reports how far it is.
    int result = shout_open(mShout);
    const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout;
    while (result == SHOUTERR_BUSY || result == SHOUTERR_RETRY) {
        if (cancel.load())
            return Fail(sfrUnreachable, QStringLiteral("stopped"));
        if (std::chrono::steady_clock::now() > deadline)
            return Fail(sfrUnreachable, QStringLiteral("no answer from the server"));
        std::this_thread::sleep_for(PollStep);
        result = shout_get_connected(mShout);
    }
    switch (result) {
    // Both mean connected: shout_open reports SHOUTERR_SUCCESS, shout_get_connected
    // SHOUTERR_CONNECTED.
    case SHOUTERR_SUCCESS:
    case SHOUTERR_CONNECTED:
        return true;
    // Kept apart from the other failures because a refused login ends the stream, while an
    // unreachable server is tried again.
    case SHOUTERR_NOLOGIN:
        return Fail(sfrLogin, QStringLiteral("the server refused the user name or password"));
    case SHOUTERR_NOCONNECT:
        return Fail(sfrUnreachable, QStringLiteral("connection refused"));
    default: {
        // Icecast answers 403 for a mount point that is in use or not allowed.
        const QString text = QString::fromUtf8(shout_get_error(mShout));
        return Fail(
            sfrMount,
            QStringLiteral("the server refused the mount point %1 (%2)").arg(target.Mount, text));
    }
    }
}

// Does nothing when already closed, so Open, Fail and the destructor can call it in any state. The
// failure and its text stay readable afterwards.
void TStreamSender::Close() {
    if (!mShout)
        return;
    shout_close(mShout);
    shout_free(mShout);
    mShout = nullptr;
}

// True means that libshout took the data, not that the server has it. After a failure the
// connection is closed, and further calls return false until the next Open.
bool TStreamSender::Send(const QByteArray& data) {
    if (!mShout)
        return false;
    // Empty data skips shout_send but still goes through the backlog check below.
    int result = data.isEmpty()
                     ? SHOUTERR_SUCCESS
                     : shout_send(mShout, reinterpret_cast<const unsigned char*>(data.constData()),
                                  static_cast<size_t>(data.size()));
    if (result == SHOUTERR_BUSY || result == SHOUTERR_RETRY)
        result = SHOUTERR_SUCCESS; // queued; libshout sends it as the socket takes it
    if (result != SHOUTERR_SUCCESS)
        return Fail(sfrLost, QStringLiteral("the connection was lost (%1)")
                                 .arg(QString::fromUtf8(shout_get_error(mShout))));
    // As a busy socket counts as success above, a server that stops reading shows up only as a
    // growing queue; this limit ends the connection before the queue takes ever more memory.
    if (shout_queuelen(mShout) > BacklogLimit)
        return Fail(sfrLost, QStringLiteral("the server does not take the stream"));
    return true;
}

// Ogg streams carry the title in their own headers, so there is nothing to send for them. For MP3
// the call waits for the server's reply, and false leaves the connection open, unlike a failed
// Send.
bool TStreamSender::SetTitle(const QString& title) {
    if (!mShout || mTarget.Format != sfMp3)
        return true;
    return RequestTitle(mTarget, title, *mCancel);
}
