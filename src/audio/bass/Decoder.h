#pragma once

// Decoders of the BASS-call layer: one per open stream, used by one thread at a time
// (the stream's decoder thread, or the caller of a decoding-only stream).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace BassLayer {

// What a decoder may report; a header beyond these is damaged (or nothing we can play).
constexpr int MinRate = 1;
constexpr int MaxRate = 768000;
constexpr int MaxChannels = 32;
inline bool PlayableFormat(long long rate, long long channels) {
    return rate >= MinRate && rate <= MaxRate && channels >= 1 && channels <= MaxChannels;
}

class TDecoder {
public:
    virtual ~TDecoder() = default;

    int Rate() const { return mRate; }
    int Channels() const { return mChannels; }
    // Exact length in frames, as a full decode counts them less the encoder delay and
    // padding the file declares; -1 when it cannot be told.
    std::int64_t Frames() const { return mFrames; }
    // Which speakers the channels are for (FFmpeg's channel mask, in its order); 0 when
    // the file does not say, and then the usual layout of that many channels holds.
    std::uint64_t ChannelMask() const { return mChannelMask; }

    // Decodes up to maxFrames frames of interleaved float samples. Answers the frames
    // written; 0 at the end of the stream, also after damaged data that cannot be read.
    virtual int Read(float* out, int maxFrames) = 0;
    // Makes the next Read start exactly at frame (0 <= frame). False when impossible.
    virtual bool Seek(std::int64_t frame) = 0;

protected:
    int mRate = 0;
    int mChannels = 0;
    std::int64_t mFrames = -1;
    std::uint64_t mChannelMask = 0;
};

// Opens a decoder by the file's content: the core formats first, then the plug-ins.
// Lengths are measured once per file version (the length cache). decodeOnly: for a
// stream that may only be measured; a length the cache knows then opens the file at the
// first Read or Seek. On failure answers null and sets error to a BASS error code. Any
// thread.
std::unique_ptr<TDecoder> OpenDecoder(const std::string& utf8Path, int& error,
                                      bool decodeOnly = false);

// The same for bytes in memory (the core formats only; no plug-ins, no length cache), for
// the fuzz target. The bytes must outlive the decoder. Any thread.
std::unique_ptr<TDecoder> OpenMemoryDecoder(const std::uint8_t* data, std::size_t size, int& error);

} // namespace BassLayer
