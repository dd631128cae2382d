// The schedule reader on any bytes: it ends in a schedule or a fatal error, never both; what
// it read, written and read again, is the same schedule written the same way with no
// errors; and the clock finds the week's occurrences of what it read.
#include "FuzzCheck.h"
#include "Schedule.h"
#include "ScheduleFile.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TScheduleFile schedule;
    if (!schedule.LoadFromBytes(bytes, QStringLiteral("fuzz.tsc"))) {
        FUZZ_CHECK(!schedule.LastError().isEmpty());
        FUZZ_CHECK(schedule.Events.empty() && schedule.FileName().isEmpty());
        return 0;
    }
    FUZZ_CHECK(schedule.LastError().isEmpty());

    const QStringList lines = schedule.ToLines();
    TScheduleFile again;
    FUZZ_CHECK(
        again.LoadFromBytes((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(),
                            QStringLiteral("again.tsc")));
    FUZZ_CHECK(again.Errors().isEmpty());
    FUZZ_CHECK(again.ToLines() == lines);

    const QTimeZone utc = QTimeZone::utc();
    const QDateTime from(QDate(2027, 1, 4), QTime(0, 0), utc);
    const auto week = Occurrences(schedule.Events, utc, from, from.addDays(7));
    for (size_t i = 1; i < week.size(); ++i)
        FUZZ_CHECK(week[i - 1].When <= week[i].When);
    return 0;
}
