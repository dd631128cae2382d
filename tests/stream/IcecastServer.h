#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

// A real Icecast 2 server for one test: its configuration, logs and pid file in a folder
// of the test, listening on 127.0.0.1 at a free port. Run as root, it changes to the
// "nobody" user (Icecast refuses to run as root), so its folder is handed to that user.
class TIcecastServer {
public:
    explicit TIcecastServer(const QString& folder);
    ~TIcecastServer();

    // Starts the server and waits until it answers; false with Error() set.
    bool Start();
    // Ends the server and waits for it; the port stays the same for the next Start.
    void Stop();
    // Kills the server (SIGKILL) and waits for it; the port stays the same.
    void Kill();

    int Port() const { return mPort; }
    static QString SourcePassword() { return QStringLiteral("hackme-7731"); }
    // The server's status-json.xsl, or empty when it does not answer.
    QByteArray StatusJson() const;
    // The "title" of the source on mount in that status, or empty.
    QString Title(const QString& mount) const;
    // Whether a source is connected on mount.
    bool HasSource(const QString& mount) const;
    QString Url(const QString& mount) const;
    const QString& Error() const { return mError; }

private:
    QString mFolder;
    int mPort = 0;
    std::unique_ptr<QProcess> mProcess;
    QString mError;
};

// Whether the icecast2 program is installed.
bool HaveIcecast();
