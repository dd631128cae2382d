#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>

// A session bus of a test's own, started with dbus-run-session in the test's folder: its
// socket is in that folder and it ends with the test (also when the test dies, since the
// session's shell ends when its input closes). Only the processes a test hands Address()
// to use it.
class TPrivateBus {
public:
    // Starts the bus in folder; false with Error() set when it did not come up.
    bool Start(const QString& folder) {
        const QString config = QDir(folder).filePath(QStringLiteral("session.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            mError = QStringLiteral("cannot write ") + config;
            return false;
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   QFile::encodeName(folder) +
                   "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                   "</policy></busconfig>\n");
        file.close();
        mSession.setProgram(QStringLiteral("dbus-run-session"));
        mSession.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--"),
                               QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; "
                                              "read -r line")});
        mSession.start();
        if (!mSession.waitForStarted(10000)) {
            mError = QStringLiteral("dbus-run-session did not start: ") + mSession.errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (!mSession.canReadLine() && timer.elapsed() < 10000 &&
               mSession.state() == QProcess::Running)
            mSession.waitForReadyRead(100);
        mAddress = QString::fromUtf8(mSession.readLine()).trimmed();
        if (mAddress.isEmpty()) {
            mError = QStringLiteral("the bus gave no address: ") +
                     QString::fromUtf8(mSession.readAllStandardError());
            return false;
        }
        return true;
    }

    ~TPrivateBus() {
        if (mSession.state() == QProcess::NotRunning)
            return;
        mSession.closeWriteChannel(); // the shell ends, and the session takes its bus down
        if (!mSession.waitForFinished(10000)) {
            mSession.kill();
            mSession.waitForFinished(5000);
        }
    }

    const QString& Address() const { return mAddress; }
    const QString& Error() const { return mError; }

    // env with this bus as its session bus and nothing that leads to another one.
    QProcessEnvironment
    Environment(QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) const {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), mAddress);
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    // Runs playerctl against the player "tremlow" on this bus while this thread's events
    // go on (the player may live in this process). Its output, trimmed; exitCode when asked.
    QString Playerctl(const QStringList& arguments, int* exitCode = nullptr) const {
        QProcess client;
        client.setProcessEnvironment(Environment());
        client.setProgram(QStringLiteral("playerctl"));
        client.setArguments(QStringList{QStringLiteral("-p"), QStringLiteral("tremlow")} +
                            arguments);
        QEventLoop loop;
        QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        client.start();
        if (client.state() != QProcess::NotRunning)
            loop.exec();
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
        if (exitCode != nullptr)
            *exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

private:
    QProcess mSession;
    QString mAddress;
    QString mError;
};

// Lets this thread's events run until check holds or timeoutMs passed; whether it held.
inline bool WaitWithEvents(const std::function<bool()>& check, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!check()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Lets this thread's events run for ms milliseconds.
inline void RunEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}
