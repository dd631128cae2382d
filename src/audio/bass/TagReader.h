#pragma once

#include <string>

namespace BassLayer {

// What a file's tags say, as UTF-8; empty where a tag is missing.
struct TTagValues {
    std::string Artist;
    std::string Title;
    std::string Album;
};

// Reads the artist, title and album of the file at path (its name in the file system's
// encoding) from the container's metadata, then from the first audio stream's (where Ogg
// keeps its Vorbis comments). False when the file cannot be opened. Any thread.
bool ReadTags(const char* path, TTagValues& values);

} // namespace BassLayer
