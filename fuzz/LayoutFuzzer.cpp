// The layout reader on any bytes: a failed load leaves the layout cleared; a layout that
// loads keeps its values in range, and written and read again it is the same layout, whose
// lines then stay the same.
#include "CommonUtils.h"
#include "FuzzCheck.h"
#include "LayoutFile.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>

namespace {

// The closing line break ends the last line too: "a" and "b" become "a\r\nb\r\n", and an empty
// list becomes a lone "\r\n".
QByteArray Bytes(const QStringList& lines) {
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// Cleared does not mean zero throughout: each volume must be back at 100 and ActiveFile at -1,
// because 0 already counts as a chosen file in the checks below.
bool IsCleared(const TTremlowLayout& layout) {
    for (const TCartSlot slot : AllCartSlots)
        if (layout.Cart(slot).Count() != 0 || layout.Volume(slot) != 100)
            return false;
    return !layout.TimeStamp.isValid() && layout.RotaplayFile.isEmpty() &&
           layout.GroupNumber == 0 && !layout.IsPlaying && layout.ActiveCart == csRotaplay &&
           layout.ActiveFile == -1 && layout.FilePosition == 0.0 && !layout.AutoSequence;
}

// Compares volumes and paths only. The single fields are left to the caller, since some of them
// have to match only under a condition.
bool SameCarts(const TTremlowLayout& a, const TTremlowLayout& b) {
    for (const TCartSlot slot : AllCartSlots)
        if (a.Volume(slot) != b.Volume(slot) || !SameFileNames(a.Cart(slot), b.Cart(slot)))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = QStringLiteral("fuzz.lyt");
    TTremlowLayout layout;
    if (!layout.LoadFromBytes(bytes, path)) {
        FUZZ_CHECK(layout.LastError() == QStringLiteral("fuzz.lyt is not a Tremlow layout file."));
        FUZZ_CHECK(IsCleared(layout));
        FUZZ_CHECK(layout.FileName().isEmpty());
        return 0;
    }
    FUZZ_CHECK(layout.LastError().isEmpty());
    FUZZ_CHECK(layout.FileName() == path);
    for (const TCartSlot slot : AllCartSlots) {
        FUZZ_CHECK(layout.Volume(slot) >= 0 && layout.Volume(slot) <= 100);
        for (int32_t i = 0; i < layout.Cart(slot).Count(); ++i) {
            const TCartItem* item = layout.Cart(slot).Item(i);
            // Reading a layout measures no audio, so an item that already has a length here breaks
            // the rule.
            FUZZ_CHECK(!item->FileName.isEmpty() && !item->HasLength());
        }
    }
    FUZZ_CHECK(layout.ActiveCart >= csRotaplay && layout.ActiveCart <= csCart3);

    const QStringList lines = layout.ToLines(path);
    TTremlowLayout again;
    FUZZ_CHECK(again.LoadFromBytes(Bytes(lines), path));
    FUZZ_CHECK(SameCarts(layout, again));
    FUZZ_CHECK(again.RotaplayFile == layout.RotaplayFile);
    FUZZ_CHECK(again.GroupNumber == layout.GroupNumber);
    FUZZ_CHECK(again.IsPlaying == layout.IsPlaying);
    FUZZ_CHECK(again.AutoSequence == layout.AutoSequence);
    // With no active file the cart is not compared: it is enough that ActiveFile comes back as -1,
    // whatever ActiveCart held.
    if (layout.ActiveFile >= 0) {
        FUZZ_CHECK(again.ActiveCart == layout.ActiveCart);
        FUZZ_CHECK(again.ActiveFile == layout.ActiveFile);
    } else {
        FUZZ_CHECK(again.ActiveFile == -1);
    }
    // Compared as formatted text, not as doubles, so digits that the formatting drops do not count
    // as a change.
    FUZZ_CHECK(FileFormatSettings.FormatFloat(again.FilePosition, 1) ==
               FileFormatSettings.FormatFloat(layout.FilePosition, 1));
    // A time stamp that is invalid, or whose year does not have four digits, is left out of the
    // comparison.
    if (layout.TimeStamp.isValid() && layout.TimeStamp.date().year() >= 1000 &&
        layout.TimeStamp.date().year() <= 9999)
        FUZZ_CHECK(FormatTimestamp(again.TimeStamp) == FormatTimestamp(layout.TimeStamp));

    // Once written, the lines are a fixed point of reading and writing.
    const QStringList written = again.ToLines(path);
    // This round starts from again, not from layout. The first write may round a value or lose an
    // odd time stamp, so lines and written are not compared with each other; from the second write
    // on nothing may change.
    TTremlowLayout third;
    FUZZ_CHECK(third.LoadFromBytes(Bytes(written), path));
    FUZZ_CHECK(third.ToLines(path) == written);
    return 0;
}
