/*
 * Runs a real icecast2 process on the local machine and asks it what it is streaming. Start writes
 * a configuration into the given folder, launches the server and returns true once its status page
 * answers; otherwise the reason is left in mError. Stop and Kill end the process, and either may
 * be followed by another Start on the same port. The queries hold no state of their own: each one
 * fetches the status page afresh over a blocking socket and picks the wanted mount out of its
 * JSON.
 */
#include "IcecastServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A free port below the range the system takes the local ports of connections from: a
// client that tries to connect again and again while the server is down would otherwise
// in time get the server's port as its own and be connected to itself, holding the port.
int FreePort() {
    // Stands when the range cannot be opened; text that does not parse gives 0 instead, which
    // leads to the fallback at the end.
    int low = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        low = range.readAll().simplified().split(' ').value(0).toInt();
    if (low > 11024) {
        // With low at 32768 the span is 10000, so the candidates are 22768 to 32767. A start of
        // 9999 tries 22768 first, then wraps round to 32767 and goes down from there.
        const int span = std::min(low - 1024, 10000);
        const int start = static_cast<int>(QRandomGenerator::global()->bounded(span));
        for (int i = 0; i < span; ++i) {
            const int port = low - 1 - (start + i) % span;
            QTcpServer probe;
            if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
                return port;
        }
    }
    // Port 0 lets the system choose. The probe closes on return, so the port is only known to have
    // been free at that moment.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// A plain HTTP GET of path on 127.0.0.1:port; the body, or empty.
QByteArray HttpGet(int port, const QString& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // An HTTP/1.0 server closes the connection after its reply, which ends this loop; a silence of
    // two seconds ends it too.
    while (socket.waitForReadyRead(2000))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

// The status holds a single object for one source and an array for several, so a lone one is
// wrapped in a list. With no source, or with text that is not JSON, nothing matches and the result
// is an empty object.
QJsonObject SourceOn(const QByteArray& json, const QString& mount) {
    const QJsonValue sources = QJsonDocument::fromJson(json).object()[u"icestats"][u"source"];
    const QJsonArray list = sources.isArray() ? sources.toArray() : QJsonArray{sources};
    for (const QJsonValue& source : list)
        if (source[u"listenurl"].toString().endsWith(mount))
            return source.toObject();
    return {};
}

} // namespace

bool HaveIcecast() {
    return !QStandardPaths::findExecutable(QStringLiteral("icecast2")).isEmpty();
}

// The port is picked once here, so addresses from Url stay valid when the server is stopped and
// started again.
TIcecastServer::TIcecastServer(const QString& folder)
    : mFolder(folder)
    , mPort(FreePort()) {}

TIcecastServer::~TIcecastServer() {
    Stop();
}

bool TIcecastServer::Start() {
    QDir().mkpath(mFolder + QStringLiteral("/log"));
    const bool root = ::geteuid() == 0;
    // icecast2 refuses to run as root, so it is told to switch to another user after starting.
    const QString owner = root ? QStringLiteral("<changeowner><user>nobody</user>"
                                                "<group>nogroup</group></changeowner>")
                               : QString();
    // All four values go into one arg call, so a percent sign inside the password or folder is not
    // taken for a placeholder.
    const QString config =
        QStringLiteral(
            "<icecast>\n"
            "<limits><sources>4</sources><clients>20</clients><source-timeout>10</source-timeout>"
            "<burst-size>0</burst-size></limits>\n"
            "<authentication><source-password>%1</source-password>"
            "<admin-user>admin</admin-user><admin-password>admin-5512</admin-password>"
            "</authentication>\n"
            "<hostname>127.0.0.1</hostname>\n"
            "<listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
            "<fileserve>1</fileserve>\n"
            "<paths><basedir>%3</basedir><logdir>%3/log</logdir>"
            "<webroot>/usr/share/icecast2/web</webroot>"
            "<adminroot>/usr/share/icecast2/admin</adminroot>"
            "<pidfile>%3/icecast.pid</pidfile></paths>\n"
            "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
            "<loglevel>3</loglevel></logging>\n"
            "<security><chroot>0</chroot>%4</security>\n"
            "</icecast>\n")
            .arg(SourcePassword(), QString::number(mPort), mFolder, owner);
    const QString configFile = mFolder + QStringLiteral("/icecast.xml");
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        mError = QStringLiteral("cannot write ") + configFile;
        return false;
    }
    // Closing flushes the text to disk before icecast2 reads it.
    file.close();
    if (root) {
        // The server's user must reach its folder and write its logs.
        if (const passwd* nobody = ::getpwnam("nobody")) {
            const QByteArray logs = QFile::encodeName(mFolder + QStringLiteral("/log"));
            if (::chown(logs.constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                mError = QStringLiteral("cannot hand the log folder to nobody");
                return false;
            }
            // Opens the folder and its parents, stopping below the temporary folder: for
            // /tmp/x/ice that is /tmp/x/ice and /tmp/x. Setting 0755 on /tmp itself would take
            // away other users' right to write there.
            for (QString at = mFolder;
                 at.size() > 1 && at != QDir::tempPath() && at != QStringLiteral("/tmp");
                 at = QFileInfo(at).absolutePath())
                ::chmod(QFile::encodeName(at).constData(), 0755);
        }
    }
    // Now and then (a few starts in a thousand, right after a killed or ended server)
    // icecast2 hangs at its start before it listens or logs anything: such a start is
    // ended and made once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        mProcess = std::make_unique<QProcess>();
        mProcess->setProcessChannelMode(QProcess::MergedChannels);
        // Appending keeps the output of a first attempt when a second one follows.
        mProcess->setStandardOutputFile(mFolder + QStringLiteral("/icecast.out"),
                                        QIODevice::Append);
        mProcess->start(QStringLiteral("icecast2"), {QStringLiteral("-c"), configFile});
        if (!mProcess->waitForStarted(5000)) {
            mError = QStringLiteral("icecast2 does not start: ") + mProcess->errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            if (!StatusJson().isEmpty())
                return true;
            if (mProcess->state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        if (mProcess->state() == QProcess::NotRunning)
            break;
        // Waiting for the end matters, because the next attempt needs the same port.
        mProcess->kill();
        mProcess->waitForFinished(5000);
    }
    QFile out(mFolder + QStringLiteral("/icecast.out"));
    out.open(QIODevice::ReadOnly);
    QFile log(mFolder + QStringLiteral("/log/error.log"));
    log.open(QIODevice::ReadOnly);
    // Only the last 800 bytes of the log are quoted; a file that could not be opened adds nothing.
    mError = QStringLiteral("icecast2 does not answer: ") + QString::fromUtf8(out.readAll()) +
             QStringLiteral("\nerror.log ends: ") + QString::fromUtf8(log.readAll().right(800));
    return false;
}

// Asks the server to end and forces it after five seconds. Resetting the process makes a further
// call, such as the destructor's, do nothing.
void TIcecastServer::Stop() {
    if (!mProcess)
        return;
    mProcess->terminate();
    if (!mProcess->waitForFinished(5000)) {
        mProcess->kill();
        mProcess->waitForFinished(5000);
    }
    mProcess.reset();
}

void TIcecastServer::Kill() {
    if (!mProcess)
        return;
    mProcess->kill();
    mProcess->waitForFinished(5000);
    mProcess.reset();
}

QByteArray TIcecastServer::StatusJson() const {
    return HttpGet(mPort, QStringLiteral("/status-json.xsl"));
}

// Empty both for a missing mount and for a source without a title; HasSource tells the two apart.
QString TIcecastServer::Title(const QString& mount) const {
    return SourceOn(StatusJson(), mount)[u"title"].toString();
}

bool TIcecastServer::HasSource(const QString& mount) const {
    return !SourceOn(StatusJson(), mount).isEmpty();
}

QString TIcecastServer::Url(const QString& mount) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(mPort).arg(mount);
}
