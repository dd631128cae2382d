// The alarm command: a process of its own, watched by a timer, its output bounded.
#include "AlarmCommand.h"

#include <QProcess>
#include <QTimer>

// The timer bounds each run. It only kills the process; the report still comes through the
// finished handler, which reads mKilled to word it.
TAlarmCommand::TAlarmCommand(QObject* parent)
    : QObject(parent) {
    mKillTimer = new QTimer(this);
    mKillTimer->setSingleShot(true);
    connect(mKillTimer, &QTimer::timeout, this, [this] {
        if (!mProcess)
            return;
        mKilled = true;
        mProcess->kill();
    });
}

TAlarmCommand::~TAlarmCommand() {
    if (mProcess) {
        // Disconnected first, because waiting can deliver finished, and Done would then emit from
        // an object being destroyed.
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(1000);
        delete mProcess;
    }
}

// True means only that a run was begun; how it went arrives later through Finished. One run at a
// time: a second alarm meanwhile is reported as not run, not queued.
bool TAlarmCommand::Run(const QString& kind, const QString& text) {
    if (mCommand.isEmpty())
        return false;
    if (mProcess) {
        emit Finished(false, QStringLiteral("Alarm command \"%1\": not run for \"%2\", the last "
                                            "run has not ended")
                                 .arg(mProgram, text));
        return false;
    }
    // No shell is involved: notify "on air" splits into notify and on air, then kind and text
    // follow as one argument each, whatever spaces or quotes they hold.
    QStringList arguments = QProcess::splitCommand(mCommand);
    if (arguments.isEmpty())
        return false;
    mProgram = arguments.takeFirst();
    arguments << kind << text;
    mOutput = 0;
    mFirstLine.clear();
    mKilled = false;
    mProcess = new QProcess(this);
    mProcess->setProcessChannelMode(QProcess::MergedChannels);
    // A command that reads its input meets the end at once instead of waiting until it is killed.
    mProcess->setStandardInputFile(QProcess::nullDevice());
    connect(mProcess, &QProcess::readyRead, this, &TAlarmCommand::ReadOutput);
    connect(mProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here, since no finished signal follows it; a crash brings
        // finished as well and would otherwise reach Done twice.
        if (error == QProcess::FailedToStart)
            Done(false, QStringLiteral("could not start: ") + mProcess->errorString());
    });
    connect(mProcess, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Output still buffered at the exit must be read before the message is built, or a short
        // command's first line could be missing.
        ReadOutput();
        QString what;
        if (mKilled)
            what = QStringLiteral("killed after %1 s").arg(mKillTime / 1000.0);
        else if (status == QProcess::CrashExit)
            what = QStringLiteral("ended by a signal");
        else
            what = QStringLiteral("exited with code %1").arg(code);
        if (mOutput > OutputCap)
            what += QStringLiteral(" (output cut at %1 KiB)").arg(OutputCap / 1024);
        if (!mFirstLine.isEmpty())
            what += QStringLiteral("; it said: ") + mFirstLine;
        Done(!mKilled && status == QProcess::NormalExit && code == 0, what);
    });
    mKillTimer->start(mKillTime);
    mProcess->start(mProgram, arguments, QIODevice::ReadOnly);
    return true;
}

void TAlarmCommand::ReadOutput() {
    if (!mProcess)
        return;
    // Everything is read so the command never blocks on a full pipe; only a line is kept.
    while (mProcess->bytesAvailable() > 0) {
        const QByteArray chunk = mProcess->read(16 * 1024);
        // Only the first chunk supplies the line, at most 200 bytes of it: "Sent\nmore" gives
        // "Sent".
        if (mOutput == 0)
            mFirstLine = QString::fromUtf8(chunk.left(200)).section(u'\n', 0, 0).trimmed();
        mOutput += chunk.size();
    }
}

void TAlarmCommand::Done(bool ok, const QString& what) {
    mKillTimer->stop();
    QProcess* process = mProcess;
    // Cleared before Finished is emitted, so a slot may call Run again. The process is sending the
    // current signal, hence the deferred deletion.
    mProcess = nullptr;
    process->disconnect(this);
    process->deleteLater();
    emit Finished(ok, QStringLiteral("Alarm command \"%1\": %2").arg(mProgram, what));
}
