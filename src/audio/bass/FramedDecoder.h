#pragma once

#include "AvCommon.h"
#include "Decoder.h"
#include "FrameScan.h"

namespace BassLayer {

// MPEG audio and ADTS AAC: our own frame walk feeds FFmpeg's decoder frame by frame, so
// every decoded sample has a known number. That gives exact lengths, sample-exact seeks
// through the frame index, and the LAME delay and padding trimmed as the tag declares.
class TFramedDecoder : public TDecoder {
public:
    // Takes the reader of the file that scan describes. Null when the codec is missing.
    static std::unique_ptr<TFramedDecoder> Create(std::unique_ptr<TFileReader> reader,
                                                  std::shared_ptr<const TFrameScan> scan);

    int Read(float* out, int maxFrames) override;
    bool Seek(std::int64_t frame) override;

private:
    TFramedDecoder() = default;
    // Positions the walk at audio frame number `index` (decoded output restarts there).
    void StartAt(std::int64_t index);
    // Decodes the next frame into mPending; false at the end of the stream.
    bool DecodeNext();
    // The walk passed audio frame number at offset: extends the seek index to it.
    void Passed(std::int64_t number, std::int64_t offset);

    std::unique_ptr<TFileReader> mReader;
    std::shared_ptr<const TFrameScan> mScan;
    // The scan's index, extended while the walk reads on: a length that needed no walk
    // leaves it to the decoder, which fills it as far as it has read.
    std::vector<std::int64_t> mIndex;
    TCodecContextPtr mCodec;
    TPacketPtr mPacket;
    TFramePtr mFrame;
    TPendingFrames mPending;
    std::int64_t mNextOffset = -1; // of the next frame to decode; -1 at the end
    std::int64_t mNextNumber = 0;  // its audio frame number
    std::int64_t mRawPos = 0;      // decoded frame number of mPending's first frame
    std::int64_t mSkipUntil = 0;   // decoded frames before this one are dropped
    std::int64_t mRawEnd = 0;      // decoded frames from this one on are dropped
    int mOutScale = 1;             // output frames per coded frame sample (2 for HE-AAC)
};

} // namespace BassLayer
