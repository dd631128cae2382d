// The INI image on any bytes: every section and key it lists can be read, its lines read
// back to the same lines, and writing a value changes only that value.
#include "FuzzCheck.h"
#include "IniImage.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

namespace {

QByteArray Joined(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TIniImage image;
    image.LoadFromBytes(bytes);
    const QStringList lines = image.ToLines();

    TIniImage again;
    again.LoadFromBytes(Joined(lines));
    FUZZ_CHECK(again.ToLines() == lines);
    FUZZ_CHECK(again.Sections() == image.Sections());

    const QString missing(QChar(u'\0'));
    for (const QString& section : image.Sections()) {
        // A name in any of its cases is the same name.
        FUZZ_CHECK(image.SectionExists(section.toUpper()));
        FUZZ_CHECK(image.SectionExists(section.toLower()));
        FUZZ_CHECK(image.SectionExists(section.toCaseFolded()));
        FUZZ_CHECK(again.Keys(section) == image.Keys(section));
        for (const QString& key : image.Keys(section)) {
            FUZZ_CHECK(image.ValueExists(section, key.toLower()));
            FUZZ_CHECK(image.ValueExists(section.toLower(), key.toUpper()));
            FUZZ_CHECK(image.ReadString(section, key, missing) ==
                       again.ReadString(section, key, missing));
            image.ReadInteger(section, key, 0);
        }
    }

    // Write into the first section (or a new one) and read it back from the written lines.
    const QString section = image.Sections().value(0, QStringLiteral("Fuzz"));
    const QString key = image.Keys(section).value(0, QStringLiteral("Key"));
    image.WriteString(section, key, QStringLiteral(" written\r\n[value] "));
    image.WriteInteger(QStringLiteral("Fuzz New"), QStringLiteral("Number"), -42);
    TIniImage written;
    written.LoadFromBytes(Joined(image.ToLines()));
    FUZZ_CHECK(written.ReadString(section, key, missing) == QStringLiteral("written  [value]"));
    FUZZ_CHECK(written.ReadInteger(QStringLiteral("Fuzz New"), QStringLiteral("Number"), 0) == -42);
    FUZZ_CHECK(written.Sections() == image.Sections());

    image.EraseSection(section);
    FUZZ_CHECK(!image.SectionExists(section));
    return 0;
}
