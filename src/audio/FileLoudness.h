#pragma once

// Loudness figures of a file, kept with its length in the audio layer's per-user cache, so
// a file is measured once per version (same size, modification time and inode). This only
// keeps figures; measuring them is the caller's work.

#include "LoudnessFigures.h"

#include <QString>

// The figures stored for the file as it is now; false when there are none (never stored,
// or the file changed since). Reads nothing of the file but its stat. Any thread.
bool CachedLoudness(const QString& fileName, TFileLoudness& found);

// Stores the figures for the file as it is now; false when the file is missing. They reach
// the cache file a moment later, on the cache's own thread. Any thread.
bool StoreCachedLoudness(const QString& fileName, const TFileLoudness& value);

// Writes what the cache has not written yet, and waits for it. The cache also writes a
// moment after a batch of new entries and when the program ends. Any thread.
void SaveFileCache();

// Forgets every length and loudness the cache holds, in memory and in its file (tests
// start from an empty cache with it). Any thread.
void ClearFileCache();
