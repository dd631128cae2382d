// The night report's sentence for the counts a night may leave, and the report time read
// from the settings.
#include "NightReport.h"

#include <gtest/gtest.h>

TEST(NightReportTest, TheSentenceForEachKindOfNight) {
    // The night crosses midnight, yet the expected sentences give clock times alone, with no date.
    const QDateTime since(QDate(2027, 1, 1), QTime(22, 0));
    const QDateTime at(QDate(2027, 1, 2), QTime(3, 12, 40));
    struct TCase {
        TGuardianCounts Counts;
        QString Text;
    };
    // Rows fill TGuardianCounts by position, so its field order matters here. 18.4 s reads as 18
    // and 03:12:40 as 03:12; a longest of 0.0 with no time drops the "longest" part.
    const TCase cases[] = {
        {{}, "Since 22:00: no faults."},
        {{2, 18.4, at, 0}, "Since 22:00: 2 silences, longest 18 s at 03:12; no other faults."},
        {{1, 0.0, {}, 0}, "Since 22:00: 1 silence; no other faults."},
        {{1, 7.0, at, 2},
         "Since 22:00: 1 silence, longest 7 s at 03:12; the air output stuck 2 times; no other "
         "faults."},
        {{0, 0.0, {}, 1}, "Since 22:00: the air output stuck once; no other faults."},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(NightReportText(since, c.Counts), c.Text);
}

TEST(NightReportTest, ReportTime) {
    EXPECT_EQ(ParseReportTime(QStringLiteral("06:30")), QTime(6, 30));
    // Spaces around the time and a one-digit hour are accepted.
    EXPECT_EQ(ParseReportTime(QStringLiteral(" 6:05 ")), QTime(6, 5));
    // Unusable text gives an invalid QTime, distinct from midnight, which is valid.
    EXPECT_FALSE(ParseReportTime(QString()).isValid());
    EXPECT_FALSE(ParseReportTime(QStringLiteral("25:00")).isValid());
    EXPECT_FALSE(ParseReportTime(QStringLiteral("soon")).isValid());
}
