/*
 * Serves byte ranges by absolute offset, from one unbuffered file or straight from memory. An Open
 * overload must succeed first and fixes the size that later bounds checks use. Peek then answers
 * from a sliding window in mBuffer and refills it when a request leaves the window; Read copies by
 * calling Peek until it has enough.
 */
#include "FileReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace BassLayer {

namespace {
// A refill reads FirstChunk bytes after a jump (a header, a file's last frame) and twice
// as much on each refill that goes on where the last one ended (a walk), up to BufferSize.
constexpr int BufferSize = 256 * 1024;
constexpr int FirstChunk = 4 * 1024;
} // namespace

TFileReader::~TFileReader() {
    if (mFile)
        std::fclose(mFile);
}

bool TFileReader::Open(const std::string& utf8Path) {
    struct stat info {};
    if (::stat(utf8Path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    mFile = std::fopen(utf8Path.c_str(), "rb");
    if (!mFile)
        return false;
    // mBuffer does the buffering, so stdio's own would only copy the bytes twice.
    std::setvbuf(mFile, nullptr, _IONBF, 0);
    mSize = info.st_size;
    mBuffer.resize(BufferSize);
    return true;
}

bool TFileReader::Open(const TSource& source) {
    if (!source.InMemory)
        return Open(source.Path);
    mData = source.Data;
    mSize = source.Size;
    return true;
}

const std::uint8_t* TFileReader::Peek(std::int64_t offset, int wanted, int& avail) {
    avail = 0;
    if ((!mFile && !mData) || offset < 0 || offset >= mSize || wanted <= 0)
        return nullptr;
    // The cap keeps the refill below within mBuffer, which holds exactly BufferSize bytes.
    wanted = std::min(wanted, BufferSize);
    if (mData) {
        avail = static_cast<int>(std::min<std::int64_t>(wanted, mSize - offset));
        return mData + offset;
    }
    const std::int64_t end = std::min<std::int64_t>(offset + wanted, mSize);
    if (offset < mBufferStart || end > mBufferStart + mBufferLength) {
        if (::fseeko(mFile, offset, SEEK_SET) != 0)
            return nullptr;
        // Starting inside the window or right at its end counts as reading on. With bytes 0 to
        // 4095 held, a request for 10 bytes at 4090 refills from 4090 with 8192 bytes; one at 9000
        // falls back to 4096.
        const bool onward =
            mBufferLength > 0 && offset >= mBufferStart && offset <= mBufferStart + mBufferLength;
        mChunk = onward ? std::min(mChunk * 2, BufferSize) : FirstChunk;
        const int chunk = std::max(mChunk, static_cast<int>(end - offset));
        mBufferStart = offset;
        mBufferLength = static_cast<int>(std::fread(mBuffer.data(), 1, chunk, mFile));
        if (mBufferLength <= 0) {
            mBufferLength = 0;
            return nullptr;
        }
    }
    avail = static_cast<int>(std::min<std::int64_t>(end, mBufferStart + mBufferLength) - offset);
    return avail > 0 ? mBuffer.data() + (offset - mBufferStart) : nullptr;
}

int TFileReader::Read(std::int64_t offset, void* out, int count) {
    int copied = 0;
    auto* target = static_cast<std::uint8_t*>(out);
    // Requests above BufferSize take several rounds; a null from Peek ends the copy early.
    while (copied < count) {
        int avail = 0;
        const std::uint8_t* p = Peek(offset + copied, count - copied, avail);
        if (!p)
            break;
        std::memcpy(target + copied, p, avail);
        copied += avail;
    }
    return copied;
}

} // namespace BassLayer
