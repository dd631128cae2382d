/*
 * Decodes a scanned stream frame by frame while keeping the number of every decoded sample. Raw
 * numbers count from the first audio frame, delay included; callers see them shifted by the scan's
 * StartSkip. StartAt places the walk on a coded frame, DecodeNext turns one frame into samples in
 * mPending, and Read hands out those between mSkipUntil and mRawEnd. Seek starts some frames early
 * and lets Read drop the surplus.
 */
#include "FramedDecoder.h"

#include <algorithm>
#include <cstring>

namespace BassLayer {

namespace {

// Frames decoded and thrown away before a seek target, so the decoder's bit reservoir
// and overlap are filled as in a decode from the start. Layer III needs many: after a
// flush the decoder stays silent until its reservoir has refilled (up to 511 bytes).
int PrerollFrames(const TFrameHeader& h) {
    return h.Kind == TFrameKind::Adts ? 3 : (h.Layer == 3 ? 12 : 2);
}

AVCodecID CodecOf(const TFrameHeader& h) {
    if (h.Kind == TFrameKind::Adts)
        return AV_CODEC_ID_AAC;
    return h.Layer == 1 ? AV_CODEC_ID_MP1 : (h.Layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3);
}

} // namespace

std::unique_ptr<TFramedDecoder> TFramedDecoder::Create(std::unique_ptr<TFileReader> reader,
                                                       std::shared_ptr<const TFrameScan> scan) {
    std::unique_ptr<TFramedDecoder> d(new TFramedDecoder);
    const TFrameHeader& h = scan->First;
    d->mCodec = OpenCodec(CodecOf(h), nullptr);
    d->mPacket.reset(av_packet_alloc());
    d->mFrame.reset(av_frame_alloc());
    if (!d->mCodec || !d->mPacket || !d->mFrame || h.Channels <= 0)
        return nullptr;
    d->mReader = std::move(reader);
    d->mScan = std::move(scan);
    d->mIndex = d->mScan->Index;
    d->mRate = h.Rate;
    d->mChannels = h.Channels;
    d->mPending.Channels = h.Channels;
    d->mRawEnd = d->mScan->StartSkip + d->mScan->TotalFrames;
    d->mSkipUntil = d->mScan->StartSkip;
    d->StartAt(0);
    if (h.Kind == TFrameKind::Adts) {
        // HE-AAC doubles the rate the ADTS header gives; only the decoder can tell.
        d->DecodeNext();
        // A header rate of 24000 with a decoder at 48000 gives a scale of 2, so a coded frame of
        // 1024 samples counts as 2048. Every raw number has to be scaled alike, hence the bounds
        // are computed anew.
        if (d->mCodec->sample_rate > 0 && d->mCodec->sample_rate != h.Rate &&
            d->mCodec->sample_rate % h.Rate == 0) {
            d->mOutScale = d->mCodec->sample_rate / h.Rate;
            d->mRate = d->mCodec->sample_rate;
        }
        if (d->mCodec->ch_layout.nb_channels > 0)
            d->mChannels = d->mCodec->ch_layout.nb_channels;
        d->mPending.Channels = d->mChannels;
        d->mRawEnd = (d->mScan->StartSkip + d->mScan->TotalFrames) * d->mOutScale;
        d->mSkipUntil = d->mScan->StartSkip * d->mOutScale;
        // Winds back after the trial decode, whose samples were numbered with the old scale and
        // would otherwise be delivered first.
        d->StartAt(0);
    }
    d->mFrames = d->mScan->TotalFrames * d->mOutScale;
    if (!PlayableFormat(d->mRate, d->mChannels))
        return nullptr;
    return d;
}

void TFramedDecoder::StartAt(std::int64_t index) {
    avcodec_flush_buffers(mCodec.get());
    mPending.Clear();
    // Takes the nearest indexed frame at or before index and walks the rest by headers. For index
    // 37 that is slot 2, frame 32, and five steps; when only slot 0 is known it walks all 37 and
    // fills slots 1 and 2 through Passed.
    std::int64_t slot = std::min<std::int64_t>(index / TFrameScan::IndexStep,
                                               static_cast<std::int64_t>(mIndex.size()) - 1);
    if (slot < 0) {
        mNextOffset = -1;
        return;
    }
    std::int64_t number = slot * TFrameScan::IndexStep;
    std::int64_t offset = mIndex[slot];
    // Frames before the slot all decode to the same size.
    std::int64_t raw = number * mScan->First.Samples * mOutScale;
    const TFrameHeader& first = mScan->First;
    TFrameHeader h;
    while (number < index) {
        std::int64_t at = 0;
        if (!NextFrame(*mReader, offset, first.Signature, first.Kind, h, at)) {
            // The stream ended before index, so DecodeNext has nothing to decode until the next
            // StartAt.
            offset = -1;
            break;
        }
        Passed(number, at);
        raw += static_cast<std::int64_t>(h.Samples) * mOutScale;
        offset = at + h.Length;
        ++number;
    }
    mNextOffset = offset;
    mNextNumber = number;
    mRawPos = raw;
}

void TFramedDecoder::Passed(std::int64_t number, std::int64_t offset) {
    // Appends only the slot that comes next, so the index stays free of gaps and duplicates when a
    // stretch is walked again after a seek.
    if (number % TFrameScan::IndexStep == 0 &&
        number / TFrameScan::IndexStep == static_cast<std::int64_t>(mIndex.size()))
        mIndex.push_back(offset);
}

bool TFramedDecoder::DecodeNext() {
    if (mNextOffset < 0)
        return false;
    const TFrameHeader& first = mScan->First;
    TFrameHeader h;
    std::int64_t at = 0;
    if (!NextFrame(*mReader, mNextOffset, first.Signature, first.Kind, h, at)) {
        mNextOffset = -1;
        return false;
    }
    // Position and number move on before decoding, so a frame the codec refuses is passed over and
    // not tried again.
    Passed(mNextNumber, at);
    mNextOffset = at + h.Length;
    ++mNextNumber;
    if (av_new_packet(mPacket.get(), h.Length) < 0)
        return false;
    const int got = mReader->Read(at, mPacket->data, h.Length);
    // After a short read the rest of the packet is zeroed, so the codec gets no uninitialized
    // bytes.
    std::memset(mPacket->data + got, 0, h.Length - got);
    const std::size_t before = mPending.Samples.size();
    if (avcodec_send_packet(mCodec.get(), mPacket.get()) >= 0) {
        while (avcodec_receive_frame(mCodec.get(), mFrame.get()) >= 0) {
            AppendFrameAsFloat(mFrame.get(), mChannels, mPending.Samples);
            av_frame_unref(mFrame.get());
        }
    }
    av_packet_unref(mPacket.get());
    // Every frame counts as its full size, decoded or not, so numbering never drifts.
    const std::size_t expected =
        before + static_cast<std::size_t>(h.Samples) * mOutScale * mChannels;
    mPending.Samples.resize(expected, 0.0f);
    return true;
}

int TFramedDecoder::Read(float* out, int maxFrames) {
    int written = 0;
    while (written < maxFrames) {
        if (mPending.Available() == 0) {
            // The end is tested first, so no frame is decoded just to be thrown away.
            if (mRawPos >= mRawEnd || !DecodeNext())
                break;
        }
        // mPending's first frame is number mRawPos.
        if (mRawPos < mSkipUntil) {
            // Drops at most what is pending; a longer skip, such as a preroll, goes on with the
            // next frame.
            const int drop = static_cast<int>(
                std::min<std::int64_t>(mSkipUntil - mRawPos, mPending.Available()));
            mPending.Drop(drop);
            mRawPos += drop;
            continue;
        }
        // Cuts the encoder's padding off the last frame. After a seek to the very end this can
        // leave nothing, and the test for n == 0 below ends the loop.
        if (mRawPos + mPending.Available() > mRawEnd)
            mPending.Truncate(static_cast<int>(mRawEnd - mRawPos));
        const int n =
            mPending.Take(out + static_cast<std::size_t>(written) * mChannels, maxFrames - written);
        if (n == 0 && mRawPos >= mRawEnd)
            break;
        written += n;
        mRawPos += n;
    }
    return written;
}

bool TFramedDecoder::Seek(std::int64_t frame) {
    if (frame < 0)
        return false;
    // A target past the end is clamped, so the seek succeeds and the next Read returns 0.
    const std::int64_t raw = std::min(mScan->StartSkip * mOutScale + frame, mRawEnd);
    const std::int64_t samplesPerFrame =
        static_cast<std::int64_t>(mScan->First.Samples) * mOutScale;
    // With 1152 samples per frame and a skip of 1105, frame 44100 is raw 45205, in coded frame 39.
    // Layer III starts 12 earlier, at 27, whose first sample is 31104, and Read drops the 14101 up
    // to the target.
    const std::int64_t index =
        std::max<std::int64_t>(0, raw / samplesPerFrame - PrerollFrames(mScan->First));
    StartAt(index);
    mSkipUntil = std::max(raw, mScan->StartSkip * mOutScale);
    return true;
}

} // namespace BassLayer
