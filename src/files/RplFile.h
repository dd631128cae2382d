#pragma once

#include "TremlowTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TAudioEngine;
class TRplFile;

// The highest group number a playlist may use: groups run 1..MaxGroupNumber.
constexpr int32_t MaxGroupNumber = 999;

// The longest path the system can open, in bytes. A file line longer than that cannot
// name a file, so the reader warns about it instead of listing it.
constexpr qsizetype MaxPathBytes = 4096;

// One numbered group of a Rotaplay playlist. GroupNumber is what the file's section header
// says; it is neither the group's position nor required to be unique.
class TRplGroup : public TCartList {
public:
    explicit TRplGroup(int32_t groupNumber = 0)
        : GroupNumber(groupNumber) {}

    int32_t GroupNumber = 0;
};

// Progress of TRplFile::MeasureLengths: done counts the files measured so far (1 after the
// first), total is TotalFileCount taken before the first; cancel = true stops after this file.
using TRplProgressEvent =
    std::function<void(TRplFile* sender, int32_t done, int32_t total, bool& cancel)>;

// A Rotaplay playlist file (".rpl") in memory: groups of audio file paths in file order.
//
//   [Tremlow Rotaplay File]
//   [Group 1]
//   C:\Audio\Morning\intro.mp3
//   [Group 2]
//   D:\Shows\interview.flac
//   [End]
//
// Operations that take an index take a group's position (0-based), never its number.
// Indexes out of range raise std::out_of_range, as TCartList does.
class TRplFile {
public:
    TRplFile() = default;
    ~TRplFile() = default;
    TRplFile(const TRplFile&) = delete;
    TRplFile& operator=(const TRplFile&) = delete;

    // Frees every group and clears Warnings, FileName and LastError.
    void Clear();

    int32_t GroupCount() const { return static_cast<int32_t>(mGroups.size()); }
    TRplGroup* Group(int32_t index) const;
    const std::vector<std::unique_ptr<TRplGroup>>& Groups() const { return mGroups; }

    // Replaces the contents with the file's. False on a fatal error, with LastError set and
    // the object empty; true otherwise, also when Warnings is not empty. Any bytes at all
    // end in one of those two results.
    bool LoadFromFile(const QString& path);
    // The reader of LoadFromFile on a file's bytes already in memory; path names the file
    // in messages and becomes FileName on success.
    bool LoadFromBytes(const QByteArray& data, const QString& path);

    // The lines SaveToFile writes: the header, each group's header and paths, "[End]".
    QStringList ToLines() const;
    // Writes the playlist through SaveStringsSafely. False with LastError set on failure,
    // and then the previous file is untouched and FileName unchanged.
    bool SaveToFile(const QString& path);

    // Appends an empty group numbered one above the highest number present (1 when there
    // are none). Past MaxGroupNumber it raises std::length_error and adds nothing.
    TRplGroup* AddGroup();
    void DeleteGroup(int32_t index);
    // A move, not an exchange: the groups between the two positions shift by one.
    void MoveGroup(int32_t fromIndex, int32_t toIndex);
    // Numbers the groups 1..GroupCount in file order.
    void RenumberGroups();
    // Position of the first group with that number, -1 if none.
    int32_t IndexOfGroup(int32_t number) const;

    int32_t TotalFileCount() const;
    // Reads every file's length on the calling thread; answers how many are unknown.
    int32_t MeasureLengths(TAudioEngine& engine, const TRplProgressEvent& onProgress = {});
    // Known lengths only.
    double TotalLength() const;
    // Playing time from position in a file to the end of the playlist; 0 for a bad group.
    double RemainingFrom(int32_t groupIndex, int32_t fileIndex, double position) const;

    // The file last loaded or saved successfully; empty after Clear or a failed load.
    const QString& FileName() const { return mFileName; }
    // Why the last load or save failed; empty otherwise.
    const QString& LastError() const { return mLastError; }
    // Non-fatal findings of the last load, in the order found ("Line 7: ..." or bare text).
    const QStringList& Warnings() const { return mWarnings; }

private:
    bool Fail(const QString& error);
    void TooLongLine(qsizetype lineIndex, qsizetype bytes, bool skipping);

    std::vector<std::unique_ptr<TRplGroup>> mGroups;
    QString mFileName;
    QString mLastError;
    QStringList mWarnings;
};
