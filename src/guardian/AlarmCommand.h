#pragma once

#include <QObject>
#include <QString>

class QProcess;
class QTimer;

// The station's own command run on an alarm: the program and its arguments as written
// (split like a command line, never given to a shell), then the alarm's kind and text as
// two more arguments. It may run for KillTime; its output is read and dropped beyond
// OutputCap; how it ended is told once. One run at a time: an alarm while one runs is told
// as not run. GUI thread.
class TAlarmCommand : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultKillTime = 10000; // ms
    static constexpr qint64 OutputCap = 64 * 1024;

    explicit TAlarmCommand(QObject* parent = nullptr);
    ~TAlarmCommand() override;

    // command: empty = none.
    void SetCommand(const QString& command) { mCommand = command.trimmed(); }
    // For tests: how long a run may take before it is killed.
    void SetKillTime(int ms) { mKillTime = ms; }
    bool Running() const { return mProcess != nullptr; }
    // Starts the command for an alarm; false when there is none or one still runs.
    bool Run(const QString& kind, const QString& text);

signals:
    // ok: exited with code 0. text: what happened, for the log ("Alarm command \"x\": ...").
    void Finished(bool ok, const QString& text);

private:
    void ReadOutput();
    void Done(bool ok, const QString& what);

    QString mCommand;
    QString mProgram;
    int mKillTime = DefaultKillTime;
    QProcess* mProcess = nullptr;
    QTimer* mKillTimer = nullptr;
    qint64 mOutput = 0;
    QString mFirstLine;
    bool mKilled = false;
};
