#pragma once

#include "AirGuardian.h"

#include <QDateTime>
#include <QString>

// The night report's sentence: the faults told since since, for example "Since 22:00:
// 2 silences, longest 18 s at 03:12; no other faults."
QString NightReportText(const QDateTime& since, const TGuardianCounts& counts);

// The report time of the settings ("hh:mm"); invalid when empty or not a time.
QTime ParseReportTime(const QString& text);
