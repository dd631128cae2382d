#pragma once

#include "LoudnessFigures.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TAudioEngine;

// One audio file in a cart or playlist group.
class TCartItem {
public:
    explicit TCartItem(const QString& fileName);

    QString FileName;
    double Length = -1.0; // seconds; below zero means unknown
    // Measured or found in the loudness cache; like the length, not kept in playlist or
    // layout files.
    TFileLoudness Loudness;
    bool Skipped = false;

    bool HasLength() const { return Length >= 0.0; }
    // The whole path with showPath, else only the file-name part.
    QString DisplayName(bool showPath) const;
};

class TCartList;

// Progress of MeasureLengths: (sender, done, total, cancel).
using TMeasureProgressEvent =
    std::function<void(TCartList* sender, int32_t done, int32_t total, bool& cancel)>;

// An ordered list of cart items that owns them. Indexes out of range raise
// std::out_of_range ("list index out of range").
class TCartList {
public:
    TCartList() = default;
    virtual ~TCartList() = default;
    TCartList(const TCartList&) = delete;
    TCartList& operator=(const TCartList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(mItems.size()); }
    TCartItem* Item(int32_t index) const;
    TCartItem* Add(const QString& fileName);
    TCartItem* Insert(int32_t index, const QString& fileName);
    void Delete(int32_t index);
    void Move(int32_t fromIndex, int32_t toIndex);
    void Clear();
    void Assign(const TCartList& source);

    // Measures every item again; answers how many are still unknown afterwards.
    int32_t MeasureLengths(TAudioEngine& engine, const TMeasureProgressEvent& onProgress = {});

    double TotalLength() const;
    int32_t UnknownCount() const;
    // Seconds left from position into item index to the end of the list; 0 for a bad index.
    double RemainingFrom(int32_t index, double position) const;

private:
    void CheckIndex(int32_t index, int32_t limit) const;

    std::vector<std::unique_ptr<TCartItem>> mItems;
};

// The four carts of the console, in this order.
enum TCartSlot : int { csRotaplay = 0, csCart1 = 1, csCart2 = 2, csCart3 = 3 };

constexpr int CartSlotCount = 4;
constexpr std::array<TCartSlot, CartSlotCount> AllCartSlots = {csRotaplay, csCart1, csCart2,
                                                               csCart3};

// The identifier of each cart inside layout files.
extern const std::array<const char*, CartSlotCount> CartSlotKeys;

// The file-name part of a path: everything after the last "\", "/" or drive colon.
QString ExtractFileName(const QString& path);
