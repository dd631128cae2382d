// The night report's text.
#include "NightReport.h"

#include <QStringList>

#include <cmath>

// Each kind of fault adds one phrase to a list, and the phrases are joined at the end, so a new
// kind of fault needs only another append before the join.
QString NightReportText(const QDateTime& since, const TGuardianCounts& counts) {
    const QString hhmm = QStringLiteral("hh:mm");
    QStringList faults;
    if (counts.Silences > 0) {
        QString silences = counts.Silences == 1
                               ? QStringLiteral("1 silence")
                               : QStringLiteral("%1 silences").arg(counts.Silences);
        // A count without a valid time stands alone, with no "longest" part. The seconds are
        // rounded to the nearest whole: 17.6 is told as "18 s".
        if (counts.LongestAt.isValid())
            silences += QStringLiteral(", longest %1 s at %2")
                            .arg(QString::number(std::lround(counts.LongestSilence)),
                                 counts.LongestAt.toString(hhmm));
        faults << silences;
    }
    if (counts.Stuck > 0)
        faults << (counts.Stuck == 1
                       ? QStringLiteral("the air output stuck once")
                       : QStringLiteral("the air output stuck %1 times").arg(counts.Stuck));
    const QString start = QStringLiteral("Since ") + since.toString(hhmm) + QStringLiteral(": ");
    if (faults.isEmpty())
        return start + QStringLiteral("no faults.");
    return start + faults.join(QStringLiteral("; ")) + QStringLiteral("; no other faults.");
}

QTime ParseReportTime(const QString& text) {
    // "H" takes an hour of one digit, so " 6:30 " is trimmed and read as 06:30.
    return QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
}
