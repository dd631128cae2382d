// The source connection: a plain TCP probe for a clear reason when the server cannot be
// reached, then libshout's HTTP source protocol in non-blocking mode.
#include "StreamSender.h"

#include <shout/shout.h>

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto ConnectTimeout = 10s;
constexpr auto PollStep = 20ms;

void InitShout() {
    static std::once_flag once;
    std::call_once(once, [] { shout_init(); });
}

// Whether a TCP connection to host:port can be made within the timeout; reason says why
// not ("connection refused", "no answer from the server", ...).
bool ProbeServer(const QByteArray& host, int port, const std::atomic<bool>& cancel,
                 QString& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int lookup = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (lookup != 0) {
        reason = QStringLiteral("server name not found (%1)")
                     .arg(QString::fromUtf8(::gai_strerror(lookup)));
        return false;
    }
    int error = ETIMEDOUT;
    for (addrinfo* a = found; a && !cancel.load(); a = a->ai_next) {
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
            error = ETIMEDOUT;
            const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout;
            while (!cancel.load() && std::chrono::steady_clock::now() < deadline) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) > 0) {
                    socklen_t length = sizeof error;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                    break;
                }
            }
        }
        ::close(fd);
        if (error == 0)
            break;
    }
    ::freeaddrinfo(found);
    if (error == 0)
        return true;
    if (error == ETIMEDOUT)
        reason = QStringLiteral("no answer from the server");
    else
        reason = QString::fromLocal8Bit(std::strerror(error)).toLower();
    return false;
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

bool TStreamSender::Fail(TSendFailure failure, const QString& reason) {
    mFailure = failure;
    mLastError = reason;
    Close();
    return false;
}

bool TStreamSender::Open(const TStreamTarget& target, const std::atomic<bool>& cancel) {
    Close();
    mTarget = target;
    mFailure = sfrNone;
    mLastError.clear();
    const QByteArray host = target.Host.toUtf8();
    QString reason;
    if (!ProbeServer(host, target.Port, cancel, reason))
        return Fail(sfrUnreachable, reason);

    mShout = shout_new();
    if (!mShout)
        return Fail(sfrUnreachable, QStringLiteral("out of memory"));
    const QByteArray mount = target.Mount.toUtf8();
    const QByteArray user = target.User.toUtf8();
    const QByteArray password = target.Password.toUtf8();
    const unsigned int format = target.Format == sfMp3 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG;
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
        shout_set_nonblocking(mShout, 1) == SHOUTERR_SUCCESS;
    if (!set)
        return Fail(sfrUnreachable, QStringLiteral("the server settings are not usable"));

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
    case SHOUTERR_SUCCESS:
    case SHOUTERR_CONNECTED:
        return true;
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

void TStreamSender::Close() {
    if (!mShout)
        return;
    shout_close(mShout);
    shout_free(mShout);
    mShout = nullptr;
}

bool TStreamSender::Send(const QByteArray& data) {
    if (!mShout)
        return false;
    int result = data.isEmpty()
                     ? SHOUTERR_SUCCESS
                     : shout_send(mShout, reinterpret_cast<const unsigned char*>(data.constData()),
                                  static_cast<size_t>(data.size()));
    if (result == SHOUTERR_BUSY || result == SHOUTERR_RETRY)
        result = SHOUTERR_SUCCESS; // queued; libshout sends it as the socket takes it
    if (result != SHOUTERR_SUCCESS)
        return Fail(sfrLost, QStringLiteral("the connection was lost (%1)")
                                 .arg(QString::fromUtf8(shout_get_error(mShout))));
    if (shout_queuelen(mShout) > BacklogLimit)
        return Fail(sfrLost, QStringLiteral("the server does not take the stream"));
    return true;
}

bool TStreamSender::SetTitle(const QString& title) {
    if (!mShout || mTarget.Format != sfMp3)
        return true;
    shout_metadata_t* metadata = shout_metadata_new();
    if (!metadata)
        return false;
    bool ok = shout_metadata_add(metadata, "song", title.toUtf8().constData()) == SHOUTERR_SUCCESS;
    ok = ok && shout_set_metadata_utf8(mShout, metadata) == SHOUTERR_SUCCESS;
    shout_metadata_free(metadata);
    return ok;
}
