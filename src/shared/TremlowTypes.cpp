/*
 * Keeps carts as lists of separately allocated items and does the length arithmetic over them.
 * Because a list holds its items by unique_ptr, a pointer from Item, Add or Insert stays good
 * while other items are inserted or moved, and dies when its item is deleted or the list is
 * cleared or assigned to. MeasureLengths fills in the lengths that TotalLength and RemainingFrom
 * add up; unknown lengths add nothing there.
 */
#include "TremlowTypes.h"

#include "AudioEngine.h"

#include <stdexcept>

const std::array<const char*, CartSlotCount> CartSlotKeys = {"Rotaplay", "Cart1", "Cart2", "Cart3"};

// Scans back to the last separator: "C:\a\b.mp3" and "C:b.mp3" both give "b.mp3", and a path that
// ends in a separator gives an empty string.
QString ExtractFileName(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == u'\\' || c == u'/' || c == u':')
            return path.mid(i + 1);
    }
    return path;
}

TCartItem::TCartItem(const QString& fileName)
    : FileName(fileName) {}

QString TCartItem::DisplayName(bool showPath) const {
    return showPath ? FileName : ExtractFileName(FileName);
}

// limit is exclusive, so a caller that also accepts the end position passes Count() + 1.
void TCartList::CheckIndex(int32_t index, int32_t limit) const {
    if (index < 0 || index >= limit)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

TCartItem* TCartList::Item(int32_t index) const {
    CheckIndex(index, Count());
    return mItems[static_cast<size_t>(index)].get();
}

TCartItem* TCartList::Add(const QString& fileName) {
    mItems.push_back(std::make_unique<TCartItem>(fileName));
    return mItems.back().get();
}

TCartItem* TCartList::Insert(int32_t index, const QString& fileName) {
    // Count() itself is allowed here: inserting there appends.
    CheckIndex(index, Count() + 1);
    auto it = mItems.insert(mItems.begin() + index, std::make_unique<TCartItem>(fileName));
    return it->get();
}

void TCartList::Delete(int32_t index) {
    CheckIndex(index, Count());
    mItems.erase(mItems.begin() + index);
}

// toIndex is the item's place in the finished list: moving 0 to 2 in A B C D first leaves B C D,
// then gives B C A D.
void TCartList::Move(int32_t fromIndex, int32_t toIndex) {
    CheckIndex(fromIndex, Count());
    CheckIndex(toIndex, Count());
    if (fromIndex == toIndex)
        return;
    auto item = std::move(mItems[static_cast<size_t>(fromIndex)]);
    mItems.erase(mItems.begin() + fromIndex);
    mItems.insert(mItems.begin() + toIndex, std::move(item));
}

void TCartList::Clear() {
    mItems.clear();
}

void TCartList::Assign(const TCartList& source) {
    // Clear would otherwise empty the source too.
    if (&source == this)
        return;
    Clear();
    mItems.reserve(source.mItems.size());
    // The copies are new items, so a field added to TCartItem must be copied here as well.
    for (const auto& item : source.mItems) {
        TCartItem* copy = Add(item->FileName);
        copy->Length = item->Length;
        copy->Loudness = item->Loudness;
        copy->Skipped = item->Skipped;
    }
}

int32_t TCartList::MeasureLengths(TAudioEngine& engine, const TMeasureProgressEvent& onProgress) {
    int32_t unknown = 0;
    bool cancel = false;
    for (int32_t i = 0; i < Count(); ++i) {
        TCartItem* item = Item(i);
        item->Length = engine.ReadFileLength(item->FileName);
        if (!item->HasLength())
            ++unknown;
        // Called after the item is measured, with done starting at 1. A cancel keeps the lengths
        // read so far and leaves later items as they were.
        if (onProgress)
            onProgress(this, i + 1, Count(), cancel);
        if (cancel)
            break;
    }
    return unknown;
}

double TCartList::TotalLength() const {
    double total = 0.0;
    for (const auto& item : mItems)
        if (item->HasLength())
            total += item->Length;
    return total;
}

int32_t TCartList::UnknownCount() const {
    int32_t count = 0;
    for (const auto& item : mItems)
        if (item->Length < 0.0)
            ++count;
    return count;
}

// With lengths 180, 200 and unknown, index 0 at position 60 gives 120 + 200 = 320. A position past
// the current item's end counts as 0 left, not as a negative amount.
double TCartList::RemainingFrom(int32_t index, double position) const {
    if (index < 0 || index >= Count())
        return 0.0;
    double result = 0.0;
    const TCartItem& current = *mItems[static_cast<size_t>(index)];
    if (current.HasLength())
        result = std::max(0.0, current.Length - position);
    for (size_t i = static_cast<size_t>(index) + 1; i < mItems.size(); ++i)
        if (mItems[i]->HasLength())
            result += mItems[i]->Length;
    return result;
}
