#include "SingleInstance.h"

#include "OnAirFlag.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The request of a later start and the console's answer, one line each.
const QByteArray RaiseRequest = "raise\n";
const QByteArray RaisedAnswer = "raised\n";
constexpr qint64 LongestLine = 64;

// How long a start that lost the lock waits between its tries.
constexpr int RetryMs = 50;

#ifdef _WIN32
// The folder's path in one spelling, hashed: names of the mutex and the pipe.
QString FolderKey(const QString& folder) {
    QString path = QFileInfo(folder).canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QByteArray hash =
        QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(hash.left(16));
}
#endif

} // namespace

TSingleInstance::TSingleInstance(QString dataFolder)
    : mDataFolder(std::move(dataFolder)) {
#ifdef _WIN32
    mServerName = QStringLiteral("TremlowConsole-") + FolderKey(mDataFolder);
#else
    // The folder's identity, whatever path leads to it.
    struct stat st {};
    const QString runtime = RuntimeFolder();
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(mDataFolder).constData(), &st) == 0)
        mServerName = runtime + QStringLiteral("/TremlowConsole-%1-%2")
                                    .arg(static_cast<qulonglong>(st.st_dev), 0, 16)
                                    .arg(static_cast<qulonglong>(st.st_ino), 0, 16);
#endif
}

TSingleInstance::~TSingleInstance() {
    if (mServer)
        mServer->close(); // removes the socket file while the lock still guards it
    mServer.reset();
#ifdef _WIN32
    if (mLock != nullptr)
        CloseHandle(static_cast<HANDLE>(mLock));
#else
    if (mLock >= 0)
        ::close(mLock); // drops the lock
#endif
}

TSingleInstance::TLock TSingleInstance::TryLock() {
#ifdef _WIN32
    const std::wstring name =
        (QStringLiteral("Local\\TremlowConsole-") + FolderKey(mDataFolder)).toStdWString();
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr)
        return lkUnavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return lkBusy;
    }
    mLock = mutex;
    return lkTaken;
#else
    const int fd =
        ::open(QFile::encodeName(mDataFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lkUnavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        mLock = fd;
        return lkTaken;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? lkBusy : lkUnavailable;
#endif
}

void TSingleInstance::Listen() {
    if (mServerName.isEmpty())
        return;
    mServer = std::make_unique<QLocalServer>();
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the lock holder gets here, so a socket file that is there is a killed
    // console's.
    QLocalServer::removeServer(mServerName);
    if (!mServer->listen(mServerName)) {
        mServer.reset();
        return;
    }
    QLocalServer* server = mServer.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > LongestLine)
                        socket->disconnectFromServer();
                    return;
                }
                if (socket->readLine(LongestLine) == RaiseRequest) {
                    if (OnRaise)
                        OnRaise();
                    socket->write(RaisedAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

TSingleInstance::TAsk TSingleInstance::AskToRaise(const QDeadlineTimer& deadline) {
    if (mServerName.isEmpty())
        return akNoAnswer;
    const auto remaining = [&deadline] {
        return static_cast<int>(deadline.remainingTime());
    };
    QLocalSocket socket;
    socket.connectToServer(mServerName);
    if (!socket.waitForConnected(remaining()))
        return akNotReached; // not listening yet, or its socket is gone
    // From here the request waits in the socket until the console reads it.
    socket.write(RaiseRequest);
    if (!socket.waitForBytesWritten(remaining()))
        return akNoAnswer;
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(remaining()))
            return akNoAnswer;
    return socket.readLine(LongestLine) == RaisedAnswer ? akRaised : akNoAnswer;
}

TInstanceClaim TSingleInstance::Claim(int waitMs) {
    // Until the console that has the folder answers: it may still be starting (it takes
    // the lock before it listens), or it may be ending and leave the folder to us.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        switch (TryLock()) {
        case lkTaken:
            Listen();
            return icFirst;
        case lkUnavailable:
            return icFirst;
        case lkBusy:
            break;
        }
        switch (AskToRaise(deadline)) {
        case akRaised:
            return icRunningRaised;
        case akNoAnswer:
            return icRunning;
        case akNotReached:
            break;
        }
        if (deadline.hasExpired())
            return icRunning;
        QThread::msleep(RetryMs);
    }
}
