// The alarm command: run without a shell with the alarm's kind and text as two arguments,
// its exit told; one that does not exist, hangs or prints megabytes is told and ends.
#include "AlarmCommand.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TEnded {
    bool Ok = false;
    QString Text;
};

// Runs command for one alarm and waits for its end.
TEnded RunOnce(const QString& command, int killTime = 1000) {
    TAlarmCommand alarm;
    alarm.SetCommand(command);
    alarm.SetKillTime(killTime);
    QSignalSpy ended(&alarm, &TAlarmCommand::Finished);
    EXPECT_TRUE(alarm.Run(QStringLiteral("silence"), QStringLiteral("Silence on air; it's $HOME")));
    EXPECT_TRUE(ended.wait(10000)) << command.toStdString();
    if (ended.isEmpty())
        return {};
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(alarm.Running());
    return {ended[0][0].toBool(), ended[0][1].toString()};
}

} // namespace

// The arguments reach the program as they are: no shell expands or splits the text.
TEST(AlarmCommandTest, TheKindAndTextAreTwoArgumentsWithoutAShell) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args"));
    const QString script = dir.filePath(QStringLiteral("alarm script"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > \"%1\"\n").arg(out).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const TEnded ended = RunOnce(QStringLiteral("\"") + script + QStringLiteral("\" first"));
    EXPECT_TRUE(ended.Ok) << ended.Text.toStdString();
    EXPECT_EQ(ended.Text, QStringLiteral("Alarm command \"%1\": exited with code 0").arg(script));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QStringLiteral("first|silence|Silence on air; it's $HOME|"));
}

// A missing program, a failing one, one that hangs and one that prints without end.
TEST(AlarmCommandTest, BadCommandsAreToldAndEnd) {
    struct TCase {
        QString Command;
        QString Told;
    };
    const TCase cases[] = {
        {"/nonexistent/alarm", "Alarm command \"/nonexistent/alarm\": could not start: "},
        {"false", "Alarm command \"false\": exited with code 1"},
        {"sh -c \"sleep 60\"", "Alarm command \"sh\": killed after 0.5 s"},
        {"yes",
         "Alarm command \"yes\": killed after 0.5 s (output cut at 64 KiB); it said: silence "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command.toStdString());
        const TEnded ended = RunOnce(c.Command, 500);
        EXPECT_FALSE(ended.Ok);
        EXPECT_TRUE(ended.Text.startsWith(c.Told)) << ended.Text.toStdString();
    }
}

// An alarm while the last run goes on is told and not run; no command, nothing runs.
TEST(AlarmCommandTest, OneRunAtATime) {
    TAlarmCommand alarm;
    EXPECT_FALSE(alarm.Run(QStringLiteral("silence"), QStringLiteral("x")));
    alarm.SetCommand(QStringLiteral("sh -c \"sleep 60\""));
    alarm.SetKillTime(300);
    QSignalSpy ended(&alarm, &TAlarmCommand::Finished);
    EXPECT_TRUE(alarm.Run(QStringLiteral("silence"), QStringLiteral("one")));
    EXPECT_FALSE(alarm.Run(QStringLiteral("silence"), QStringLiteral("two")));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0][1].toString().contains(QStringLiteral("not run for \"two\"")));
    EXPECT_TRUE(ended.wait(5000));
    EXPECT_TRUE(ended[1][1].toString().contains(QStringLiteral("killed after")));
}
