// The settings reader on any bytes: the values keep their ranges, and written and read
// again they are the same settings, written the same way.
#include "FuzzCheck.h"
#include "IniImage.h"
#include "TremlowSettings.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Made once: every load starts from the defaults.
    static TTremlowSettings settings;
    static TTremlowSettings again;
    settings.LoadFromBytes(bytes, QStringLiteral("fuzz.ini"));
    FUZZ_CHECK(settings.LastError().isEmpty());
    FUZZ_CHECK(settings.FileName() == QStringLiteral("fuzz.ini"));
    FUZZ_CHECK(settings.SaveInterval >= 1 && settings.IgnoreTime >= 0);
    FUZZ_CHECK(settings.DownTooLong >= dtlStop && settings.DownTooLong <= dtlLastPosition);
    for (const QString& folder : settings.Favorites)
        FUZZ_CHECK(!folder.isEmpty());

    // What a save of these settings writes reads back as the same settings.
    const QStringList written = settings.Baseline().ToLines();
    again.LoadFromBytes(written.join(QStringLiteral("\r\n")).toUtf8(), QStringLiteral("again.ini"));
    FUZZ_CHECK(again.Baseline().ToLines() == written);
    return 0;
}
