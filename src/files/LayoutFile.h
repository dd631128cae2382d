#pragma once

#include "TremlowTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

class TIniImage;
class TRplFile;
class TTremlowSettings;

// The state of the console's four carts at one moment, as written to a layout file
// (".lyt") or the autosave file. Lists hold paths only; lengths are unknown after a load.
class TTremlowLayout {
public:
    TTremlowLayout();
    TTremlowLayout(const TTremlowLayout&) = delete;
    TTremlowLayout& operator=(const TTremlowLayout&) = delete;

    // Empties the carts, puts every value to its default; FileName stays.
    void Clear();

    TCartList& Cart(TCartSlot slot) { return mCarts[static_cast<size_t>(slot)]; }
    const TCartList& Cart(TCartSlot slot) const { return mCarts[static_cast<size_t>(slot)]; }
    int Volume(TCartSlot slot) const { return mVolumes[static_cast<size_t>(slot)]; }
    // Stores the volume clamped to 0..100.
    void SetVolume(TCartSlot slot, int value);

    // Replaces the contents with the file's (or its ".tmp" when only that exists and is
    // whole). On failure the layout is left cleared and LastError says why.
    bool LoadFromFile(const QString& path);
    // The file LoadFromFile reads for path: path when anything is there, else its ".tmp"
    // when that is a whole layout, else empty.
    static QString ResolveFile(const QString& path);
    // Whether data is a whole layout file as the writer leaves it: valid UTF-8 of a layout
    // that ends with its [Options] "AutoSequence=" line and that line's end.
    static bool IsComplete(const QByteArray& data);
    // The reader of LoadFromFile on a file's bytes already in memory; path names the
    // file in messages and becomes FileName on success.
    bool LoadFromBytes(const QByteArray& data, const QString& path);
    // Stamps the current time and writes the file safely; on failure the old file stays.
    bool SaveToFile(const QString& path);
    // The lines SaveToFile writes for the current contents, path being the file's own.
    QStringList ToLines(const QString& path) const;

    const QString& LastError() const { return mLastError; }
    const QString& FileName() const { return mFileName; }

    QDateTime TimeStamp;  // when the layout was saved; null = not known
    QString RotaplayFile; // playlist of the Rotaplay cart; empty = none
    int32_t GroupNumber = 0;
    bool IsPlaying = false;
    TCartSlot ActiveCart = csRotaplay;
    int32_t ActiveFile = -1; // position in the active cart; -1 = none
    double FilePosition = 0.0;
    bool AutoSequence = false;

private:
    // Every failure is found before any value is read, so a failed load stays cleared.
    bool ReadImage(const TIniImage& image, const QString& found, const QString& path);

    std::array<TCartList, CartSlotCount> mCarts;
    std::array<int, CartSlotCount> mVolumes{};
    QString mLastError;
    QString mFileName;
};

enum TResumeAction : int { raNone = 0, raStop = 1, raResume = 2 };

// What the console does about the Rotaplay cart after a restart, and why.
struct TResumeDecision {
    TResumeAction Action = raNone;
    int32_t GroupIndex = -1; // position of the group to select
    int32_t FileIndex = -1;  // position of the file in that group
    double Position = 0.0;   // seconds into that file
    double DownSeconds = 0.0;
    QString Reason;
};

// Whether and where the Rotaplay cart starts again, from the settings, the autosave
// layout (or none), the playlist loaded after applying it (or none) and the time now.
// Changes nothing.
TResumeDecision DecideResume(const TTremlowSettings& settings, const TTremlowLayout* layout,
                             const TRplFile* playlist, const QDateTime& now);

// Where playback would be after playing on for seconds from groupIndex/fileIndex/position.
// Files of unknown length take no time. False when playback would have stopped first
// (end of the group without autoSequence, end of the playlist without wrap) or no spot
// can be found.
bool AdvanceByTime(const TRplFile* playlist, int32_t& groupIndex, int32_t& fileIndex,
                   double& position, double seconds, bool autoSequence, bool wrap);
