#pragma once

// Frame walking of the raw frame formats: MPEG audio layers 1-3 and AAC in ADTS. The
// walk reads frame headers only (no decoding) and is shared by the length scan and the
// decoder, so both see exactly the same frames.

#include "FileReader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BassLayer {

enum class TFrameKind { Mpeg, Adts };

struct TFrameHeader {
    TFrameKind Kind = TFrameKind::Mpeg;
    int Layer = 3;    // MPEG layer 1..3 (0 for ADTS)
    bool Lsf = false; // MPEG-2/2.5 (low sampling frequency)
    int Rate = 0;     // frames per second
    int Channels = 0;
    int Length = 0;              // bytes, header included
    int Samples = 0;             // frames of audio the frame decodes to
    std::uint32_t Signature = 0; // bits that stay the same for every frame of a stream
};

// Parses a header at p (at least 7 bytes). False when it is none.
bool ParseMpegHeader(const std::uint8_t* p, TFrameHeader& header);
bool ParseAdtsHeader(const std::uint8_t* p, TFrameHeader& header);

// What the head of the stream says and, where a walk was needed, what it found. Shared,
// immutable once built.
struct TFrameScan {
    TFrameHeader First;           // of the first audio frame
    std::int64_t FirstOffset = 0; // of the first audio frame (after any Xing/VBRI frame)
    std::int64_t StartSkip = 0;   // decoded frames dropped at the start (LAME delay)
    std::int64_t TotalFrames = 0; // frames delivered after the delay and padding
    // Offset of every IndexStep-th audio frame, for seeking: of all frames after a walk,
    // else of the first only (the decoder extends its own copy as it reads on).
    static constexpr int IndexStep = 16;
    std::vector<std::int64_t> Index;
    bool Walked = false; // the length was counted by walking every frame
};

// Where the audio starts: the offset past any ID3v2 tags at the start of the file.
std::int64_t SkipId3v2(TFileReader& reader);

// Finds the first frame of a stream within the first bytes after offset: a header
// followed by two more of the same stream (or by the end of the file). False when
// there is none.
bool FindFirstFrame(TFileReader& reader, std::int64_t offset, TFrameHeader& header,
                    std::int64_t& at);

// The frame at offset of the stream with signature sig, or after a resync the next
// one. False at the end of the stream.
bool NextFrame(TFileReader& reader, std::int64_t offset, std::uint32_t sig, TFrameKind kind,
               TFrameHeader& header, std::int64_t& at);

// The stream that starts at or after offset. Its length is, in this order: knownFrames
// (>= 0: measured before, in the stream's own frames), the count of a Xing/Info frame
// that agrees with the file's size (the bytes it declares end where the last frame
// ends), or a walk of every frame. Null when the file holds no frame stream there.
std::shared_ptr<const TFrameScan> ScanFrames(TFileReader& reader, std::int64_t offset,
                                             std::int64_t knownFrames = -1);

} // namespace BassLayer
