#pragma once

// Lengths and seek indexes measured once, kept by path, size and modification time so a
// file measured for a playlist opens for playback without a second scan. Any thread.

#include "FrameScan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace BassLayer {

struct TFileStamp {
    std::int64_t Size = 0;
    std::int64_t ModifiedNs = 0;
};

struct TCachedLength {
    std::int64_t Frames = -1;
    std::shared_ptr<const TFrameScan> Scan; // raw frame formats only
};

bool LookupLength(const std::string& path, const TFileStamp& stamp, TCachedLength& found);
void StoreLength(const std::string& path, const TFileStamp& stamp, const TCachedLength& value);
void ClearLengthCache();

} // namespace BassLayer
