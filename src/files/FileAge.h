#pragma once

#include <QString>

#include <cstdint>

// The file-age stamp of a file: its modification time in nanoseconds, its size and its
// inode (a safe save replaces the file, so the inode changes even within one tick of the
// clock). Any difference is a change.
struct TFileAge {
    bool Exists = false;
    int64_t ModifiedNs = 0;
    int64_t Size = 0;
    uint64_t Inode = 0;
    bool Missing() const { return !Exists; }
    friend bool operator==(const TFileAge&, const TFileAge&) = default;
};
// The stamp of path now; Missing() when there is no file of that name.
TFileAge FileAgeOf(const QString& path);
