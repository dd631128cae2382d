#pragma once

#include "AvCommon.h"
#include "Decoder.h"
#include "FileReader.h"
#include "LengthCache.h"

#include <string>

namespace BassLayer {

// The containers FFmpeg demuxes for us.
enum class TContainer { Wav, Aiff, Ogg, Mp4, Asf };

// WAV, AIFF, Ogg (Vorbis, Opus), MP4/M4A (AAC, ALAC) and ASF (WMA) through libavformat.
// Lengths come from what each container states exactly (or a packet walk where it
// states nothing exact); seeks go by time stamp where it places a frame exactly (for
// WMA 1 and 2 on their fixed frame grid) and by a decode from the start elsewhere.
class TAvDecoder : public TDecoder {
public:
    // Null with error set (a BASS error code) when the file is not a playable file of
    // that container. cached: a length measured before, or Frames -1.
    static std::unique_ptr<TAvDecoder> Create(const TSource& source, TContainer container,
                                              const TCachedLength& cached, int& error);

    int Read(float* out, int maxFrames) override;
    bool Seek(std::int64_t frame) override;

private:
    TAvDecoder() = default;
    bool OpenFormat();
    bool OpenCodecOnce();
    // Counts the length where the container has no exact figure; -1 when it cannot.
    std::int64_t MeasureFrames();
    std::int64_t WalkAsfFrames();
    // PCM whose block align is not its frame size: the frames its packets decode to.
    std::int64_t WalkPcmFrames(int frameBytes);
    // Whether the MP4 claim fits the packets its index has.
    bool Mp4ClaimFitsIndex(std::int64_t claim) const;
    // Whether the last Ogg page's granule follows from the page before it.
    bool OggEndIsPlausible() const;
    // Whether the container's sample index names data beyond the end of the file.
    bool IndexPastTheEnd() const;
    std::int64_t DecodeAllFrames();
    // Whether the stream decodes at its start and just before the claimed end: a
    // count from headers and an index stands only for data that decodes (damaged data
    // keeps its headers). The decoder starts again from the start at its next Read or
    // Seek, so a stream that only measures never opens the file again.
    bool DecodesAtBothEnds(std::int64_t claim);
    // The rewind a measure left for the next Read or Seek; false when it fails.
    bool RewindIfMeasured();
    // Reopens the file and decodes from the start, dropping frames before target.
    bool Rewind(std::int64_t target);
    // Decodes into mPending; false at the end.
    bool DecodeMore();
    std::int64_t PtsToFrames(std::int64_t pts) const;
    // Bytes of the file (or of the memory), -1 when unknown.
    std::int64_t SourceSize() const;
    // Memory sources: FFmpeg reads through these.
    static int ReadMemory(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t SeekMemory(void* opaque, std::int64_t offset, int whence);

    struct TIoFree {
        void operator()(AVIOContext* io) const;
    };

    TSource mSource;
    std::int64_t mMemoryPos = 0;
    TContainer mContainer = TContainer::Wav;
    std::unique_ptr<AVIOContext, TIoFree> mIo; // memory sources; outlives mFormat
    TFormatPtr mFormat;
    int mStream = -1;
    TCodecContextPtr mCodec;
    TPacketPtr mPacket;
    TFramePtr mFrame;
    TPendingFrames mPending;
    bool mDraining = false;
    bool mEnded = false;
    bool mRewindPending = false; // a measure read ahead: back to the start before reading
    bool mSeekByPts = false;
    // Frames start at multiples of this (WMA 1 and 2); a time stamp that rounds to
    // milliseconds is placed on the nearest. 0: time stamps are exact.
    std::int64_t mFrameGrid = 0;
    // The time stamp, in frames, that frame 0 of a decode from the start has. Taken from
    // the second frame, as the first may have had its delay cut off.
    std::int64_t mOrigin = 0;
    bool mOriginKnown = false;
    bool mNeedPts = false; // the next frame's number comes from its pts
    std::int64_t mPos = 0; // number of mPending's first frame
    std::int64_t mSkipUntil = 0;
    std::int64_t mLimit = -1; // frames from here on are padding
    std::int64_t mPadTo = -1; // a decode that ends a little before this is filled with silence
    int mErrors = 0;
};

} // namespace BassLayer
