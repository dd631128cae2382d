// The playlist reader on any bytes: it ends in a playlist or a fatal error, never both, and
// what it read, written and read again, is the same playlist written the same way.
#include "FuzzCheck.h"
#include "RplFile.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

namespace {

// Groups are paired by position, so the same groups in another order count as different. The count
// is tested first so that b.Group(g) stays in range.
bool SameGroups(const TRplFile& a, const TRplFile& b) {
    if (a.GroupCount() != b.GroupCount())
        return false;
    for (int32_t g = 0; g < a.GroupCount(); ++g) {
        const TRplGroup* x = a.Group(g);
        const TRplGroup* y = b.Group(g);
        if (x->GroupNumber != y->GroupNumber || !SameFileNames(*x, *y))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TRplFile playlist;
    if (!playlist.LoadFromBytes(bytes, QStringLiteral("fuzz.rpl"))) {
        FUZZ_CHECK(!playlist.LastError().isEmpty());
        // A fatal error must not leave groups or warnings from the part read before it.
        FUZZ_CHECK(playlist.GroupCount() == 0 && playlist.Warnings().isEmpty());
        FUZZ_CHECK(playlist.FileName().isEmpty());
        return 0;
    }
    FUZZ_CHECK(playlist.LastError().isEmpty());
    FUZZ_CHECK(playlist.FileName() == QStringLiteral("fuzz.rpl"));

    const QStringList lines = playlist.ToLines();
    TRplFile again;
    // Loaded under another name on purpose: the lines compared below can match only if the file
    // name does not get into them.
    FUZZ_CHECK(
        again.LoadFromBytes((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(),
                            QStringLiteral("again.rpl")));
    FUZZ_CHECK(SameGroups(playlist, again));
    FUZZ_CHECK(again.ToLines() == lines);
    // Other warnings may come back on the second read. These three concern the layout of the file
    // itself, which ToLines must write so that the reader has no such complaint.
    for (const QString& warning : again.Warnings())
        FUZZ_CHECK(!warning.contains(QStringLiteral("unknown section")) &&
                   !warning.contains(QStringLiteral("before the first group")) &&
                   !warning.contains(QStringLiteral("[End] marker missing")));
    return 0;
}
