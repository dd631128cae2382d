#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace BassLayer {

// Where a decoder reads from: a file by its UTF-8 path, or bytes in memory (the entry of
// the fuzz targets; the bytes outlive every reader and decoder made on them).
struct TSource {
    std::string Path;
    const std::uint8_t* Data = nullptr;
    std::int64_t Size = 0;
    bool InMemory = false;

    static TSource File(const std::string& utf8Path) {
        return TSource{utf8Path, nullptr, 0, false};
    }
    static TSource Memory(const std::uint8_t* data, std::size_t size) {
        return TSource{std::string(), data, static_cast<std::int64_t>(size), true};
    }
};

// Buffered random-access reading of one file (or of bytes in memory). One thread at a time.
class TFileReader {
public:
    TFileReader() = default;
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // False when the file cannot be opened (missing, no access, a folder).
    bool Open(const std::string& utf8Path);
    // Reads the source's bytes in memory, or opens its file.
    bool Open(const TSource& source);
    std::int64_t Size() const { return mSize; }

    // Points at the bytes from offset on; avail tells how many (at most wanted, fewer
    // at the end of the file, 0 past it). Valid until the next call.
    const std::uint8_t* Peek(std::int64_t offset, int wanted, int& avail);
    // Copies up to count bytes from offset into out; answers the bytes copied.
    int Read(std::int64_t offset, void* out, int count);

private:
    std::FILE* mFile = nullptr;
    const std::uint8_t* mData = nullptr; // in memory
    std::int64_t mSize = 0;
    std::vector<std::uint8_t> mBuffer;
    std::int64_t mBufferStart = 0;
    int mBufferLength = 0;
    int mChunk = 0; // bytes the next refill reads: small at first, more while reading on
};

} // namespace BassLayer
