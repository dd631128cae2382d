#pragma once

// What was measured of a file, kept by path and stamp (size, modification time, inode) so
// a file is measured once: a playlist measured on worker threads opens for playback
// without a second scan, and a program started again finds the lengths of its last run.
//
// The cache lives in memory and in one file per user, "lengths.cache" in the cache folder
// ($XDG_CACHE_HOME/tremlow, else ~/.cache/tremlow). The file is loaded at the first
// lookup or store; new entries are written a little after a batch of stores, on a worker
// thread of the cache, and at the end of the program, each time through the one
// temporary file "lengths.cache.tmp" beside it. A damaged, foreign or older file is
// ignored and written anew. Every function: any thread.

#include "LoudnessFigures.h"

#include <cstdint>
#include <string>

namespace BassLayer {

// Any difference means the file changed (a safe save replaces the inode).
struct TFileStamp {
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::uint64_t Inode = 0;
};

// A length as the decoder reports it: frames at its rate and channel count.
struct TCachedLength {
    std::int64_t Frames = -1;
    int Rate = 0;
    int Channels = 0;
    bool Plugin = false; // measured by a format plug-in, which only it can open again
};

using TFileLoudness = ::TFileLoudness;

// The stamp of a file as it is now; false when it is missing (or no regular file).
bool ReadFileStamp(const std::string& utf8Path, TFileStamp& stamp);

bool LookupLength(const std::string& path, const TFileStamp& stamp, TCachedLength& found);
void StoreLength(const std::string& path, const TFileStamp& stamp, const TCachedLength& value);

bool LookupLoudness(const std::string& path, const TFileStamp& stamp, TFileLoudness& found);
void StoreLoudness(const std::string& path, const TFileStamp& stamp, const TFileLoudness& value);

// The folder of the cache file; empty: the user's cache folder. Writes what is pending
// to the old file first; the new one is loaded at the next lookup.
void SetLengthCacheFolder(const std::string& folder);
// The cache file's path; empty when there is no folder for it (no HOME).
std::string LengthCacheFile();
// Writes what is pending now and waits for it.
void SaveLengthCache();
// As a program started again: writes what is pending and forgets the memory, so the next
// lookup loads the file.
void RestartLengthCache();
// Forgets every entry, in memory and in the file.
void ClearLengthCache();

} // namespace BassLayer
