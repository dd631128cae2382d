#pragma once

#include "TestSupport.h"
#include "TremlowLog.h"

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

// The play log a real console wrote in its program folder, for the tests that run it.
namespace ProgramLog {

// Today's play log lines, without their time stamps.
inline QStringList Events(const QString& programFolder) {
    const TTremlowLog log(QDir(programFolder).filePath(QStringLiteral("Logs")));
    QStringList events;
    const QString text =
        QString::fromUtf8(TestSupport::ReadAll(log.PlayLogFileName(QDateTime::currentDateTime())));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        events << line.mid(19);
    return events;
}

// The events after the last START line.
inline QStringList AfterLastStart(const QStringList& events) {
    qsizetype start = -1;
    for (qsizetype i = 0; i < events.size(); ++i)
        if (events[i].startsWith(QStringLiteral("  START ")))
            start = i;
    return events.mid(start + 1);
}

} // namespace ProgramLog
