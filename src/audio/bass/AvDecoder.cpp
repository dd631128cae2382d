#include "AvDecoder.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace BassLayer {

namespace {

// Consecutive undecodable packets after which the rest of the file counts as damaged.
constexpr int MaxErrors = 500;

// Most silence added at the end to reach a container's exact length (a long Vorbis block);
// a stream that ends shorter than that keeps its own end.
constexpr std::int64_t MaxEndPad = 8192;

// Bytes of one read from a file (FFmpeg's own buffer is 32 kB).
constexpr const char* FileBlockSize = "8192";

// These are FFmpeg's own demuxer names; naming one keeps FFmpeg from probing the content and
// choosing another. "mov" is the demuxer that also reads MP4 and M4A.
const char* DemuxerName(TContainer container) {
    switch (container) {
    case TContainer::Wav:
        return "wav";
    case TContainer::Aiff:
        return "aiff";
    case TContainer::Ogg:
        return "ogg";
    case TContainer::Mp4:
        return "mov";
    case TContainer::Asf:
        return "asf";
    }
    return nullptr;
}

bool CodecAllowed(TContainer container, AVCodecID id) {
    switch (container) {
    case TContainer::Ogg:
        return id == AV_CODEC_ID_VORBIS || id == AV_CODEC_ID_OPUS;
    case TContainer::Mp4:
        return id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_ALAC;
    case TContainer::Asf:
        return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
               id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
    case TContainer::Wav:
    case TContainer::Aiff:
        return id != AV_CODEC_ID_NONE;
    }
    return false;
}

// Relies on the order of FFmpeg's codec ids, where the PCM ids form one block that ends before the
// first ADPCM id.
bool IsPcm(AVCodecID id) {
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
}

// Frames decoded and dropped before a seek target so overlapping transforms are warm.
std::int64_t PrerollOf(AVCodecID id) {
    return IsPcm(id) || id == AV_CODEC_ID_ALAC ? 0 : 8192;
}

// Samples per WMA frame, as the decoder derives them from the rate.
int WmaFrameLength(int rate, int version) {
    int bits = 13;
    if (rate <= 16000)
        bits = 9;
    else if (rate <= 22050 || (rate <= 32000 && version == 1))
        bits = 10;
    else if (rate <= 48000 || version < 3)
        bits = 11;
    else if (rate <= 96000)
        bits = 12;
    // For example, 44100 Hz gives 11 bits, so 2048 samples; 32000 Hz gives 1024 for version 1 but
    // 2048 for version 2.
    return 1 << bits;
}

// Answers -1 when the file cannot be examined; callers compare against that value, so it has to
// stay below any real size.
std::int64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

} // namespace

std::unique_ptr<TAvDecoder> TAvDecoder::Create(const TSource& source, TContainer container,
                                               const TCachedLength& cached, int& error) {
    SetUpFfmpeg();
    std::unique_ptr<TAvDecoder> d(new TAvDecoder);
    d->mSource = source;
    d->mContainer = container;
    error = 41;
    if (!d->OpenFormat())
        return nullptr;
    const AVCodecParameters* params = d->mFormat->streams[d->mStream]->codecpar;
    if (!CodecAllowed(container, params->codec_id))
        return nullptr;
    if (!avcodec_find_decoder(params->codec_id)) {
        error = 44;
        return nullptr;
    }
    d->mRate = params->sample_rate;
    d->mChannels = params->ch_layout.nb_channels;
    // Checked before measuring: a damaged header's channel count sizes every buffer.
    if (!PlayableFormat(d->mRate, d->mChannels))
        return nullptr;
    if (params->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        d->mChannelMask = params->ch_layout.u.mask;
    d->mPending.Channels = d->mChannels;
    d->mPacket.reset(av_packet_alloc());
    d->mFrame.reset(av_frame_alloc());
    if (!d->mPacket || !d->mFrame) {
        error = 1;
        return nullptr;
    }
    const AVCodecID codec = params->codec_id;
    // ASF times are whole milliseconds; WMA 1 and 2 decode in frames of a fixed length,
    // so a time stamp names its frame to within a fraction of one. Other WMA codecs
    // seek by a decode from the start.
    d->mSeekByPts = container != TContainer::Asf;
    if (container == TContainer::Asf &&
        (codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2)) {
        d->mFrameGrid = WmaFrameLength(d->mRate, codec == AV_CODEC_ID_WMAV1 ? 1 : 2);
        d->mSeekByPts = true;
    }
    // (Measuring may reopen the file: params is not used after it.)
    d->mFrames = cached.Frames >= 0 ? cached.Frames : d->MeasureFrames();
    if (!d->mFormat)
        return nullptr;
    // AAC in MP4 decodes its padding too; the edit list says where the audio ends.
    if (container == TContainer::Mp4 && codec == AV_CODEC_ID_AAC)
        d->mLimit = d->mFrames;
    // Ogg's last granule is the exact length, but FFmpeg's decoder may give a few frames
    // more (unremoved padding) or fewer (a first block it keeps back): the stream plays
    // exactly the granule's count.
    if (container == TContainer::Ogg && d->mFrames >= 0) {
        d->mLimit = d->mFrames;
        d->mPadTo = d->mFrames;
    }
    error = 0;
    return d;
}

// Frees io->buffer rather than the block first handed over, since FFmpeg may have replaced the
// buffer in the meantime. The context does not free it itself.
void TAvDecoder::TIoFree::operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
}

int TAvDecoder::ReadMemory(void* opaque, std::uint8_t* buffer, int size) {
    auto* d = static_cast<TAvDecoder*>(opaque);
    const std::int64_t left = d->mSource.Size - d->mMemoryPos;
    // The end must be reported as AVERROR_EOF; FFmpeg does not take a count of 0 as the end of the
    // data.
    if (left <= 0)
        return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buffer, d->mSource.Data + d->mMemoryPos, static_cast<std::size_t>(n));
    d->mMemoryPos += n;
    return n;
}

std::int64_t TAvDecoder::SeekMemory(void* opaque, std::int64_t offset, int whence) {
    auto* d = static_cast<TAvDecoder*>(opaque);
    // A question for the size, not a move: the position stays as it is.
    if (whence & AVSEEK_SIZE)
        return d->mSource.Size;
    std::int64_t at = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        at = d->mMemoryPos + offset;
        break;
    case SEEK_END:
        at = d->mSource.Size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A position right at the end is allowed; the next read then reports the end of the data.
    if (at < 0 || at > d->mSource.Size)
        return AVERROR(EINVAL);
    d->mMemoryPos = at;
    return at;
}

std::int64_t TAvDecoder::SourceSize() const {
    return mSource.InMemory ? mSource.Size : FileSize(mSource.Path);
}

// Opens the source afresh at its beginning, for Create and for every rewind. On failure mFormat
// may be empty, which DecodeMore and OpenCodecOnce check for.
bool TAvDecoder::OpenFormat() {
    // The format goes first because it may still use mIo while closing.
    mFormat.reset();
    mIo.reset();
    AVFormatContext* context = nullptr;
    const AVInputFormat* input = av_find_input_format(DemuxerName(mContainer));
    const char* url = mSource.Path.c_str();
    if (mSource.InMemory) {
        constexpr int IoBufferSize = 32 * 1024;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(IoBufferSize));
        if (!buffer)
            return false;
        mMemoryPos = 0;
        mIo.reset(avio_alloc_context(buffer, IoBufferSize, 0, this, &TAvDecoder::ReadMemory,
                                     nullptr, &TAvDecoder::SeekMemory));
        // The buffer belongs to the context only once that exists, so it is freed by hand here.
        if (!mIo) {
            av_free(buffer);
            return false;
        }
        context = avformat_alloc_context();
        if (!context)
            return false;
        context->pb = mIo.get();
        // Tells FFmpeg that pb is the caller's, so closing the format leaves mIo to its own
        // deleter.
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        url = "";
    }
    // Small reads: a header that states the length is all a measure reads of the file.
    AVDictionary* options = nullptr;
    if (!mSource.InMemory)
        av_dict_set(&options, "blocksize", FileBlockSize, 0);
    const int opened = avformat_open_input(&context, url, input, &options);
    av_dict_free(&options);
    // avformat_open_input has already freed the context on failure, even one allocated here, so
    // nothing is left to release.
    if (opened < 0)
        return false;
    mFormat.reset(context);
    const int previous = mStream;
    mStream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A reopen must find the same stream as before: mCodec, mRate and mChannels were set up for
    // that one.
    if (mStream < 0 || (previous >= 0 && previous != mStream))
        return false;
    const AVCodecParameters* params = context->streams[mStream]->codecpar;
    // Looking into the packets costs more reading, so it is done only when the header leaves out
    // the rate or the channels.
    if (params->sample_rate <= 0 || params->ch_layout.nb_channels <= 0) {
        if (avformat_find_stream_info(context, nullptr) < 0)
            return false;
    }
    // Lets the demuxer skip packets of other streams, such as cover art or video.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (static_cast<int>(i) != mStream)
            context->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

// Opens the decoder on first need, so a length taken from the cache or a header costs no codec.
// The context outlives reopens of the format; Rewind only flushes it.
bool TAvDecoder::OpenCodecOnce() {
    if (!mFormat)
        return false;
    if (!mCodec)
        mCodec = OpenCodec(mFormat->streams[mStream]->codecpar->codec_id,
                           mFormat->streams[mStream]->codecpar);
    return mCodec != nullptr;
}

std::int64_t TAvDecoder::MeasureFrames() {
    const AVStream* st = mFormat->streams[mStream];
    const AVCodecParameters* params = st->codecpar;
    const auto toFrames = [&](std::int64_t ts) {
        return av_rescale_q(ts, st->time_base, AVRational{1, mRate});
    };
    std::int64_t frames = -1;
    switch (mContainer) {
    case TContainer::Wav:
    case TContainer::Aiff:
        if (IsPcm(params->codec_id)) {
            // The decoder takes whole frames of channels x sample size from each packet;
            // a header's block align that says otherwise only sizes the packets.
            const int frameBytes = mChannels * av_get_bits_per_sample(params->codec_id) / 8;
            if (frameBytes > 0 && params->block_align != frameBytes) {
                frames = WalkPcmFrames(frameBytes);
            } else if (st->duration > 0 && frameBytes > 0) {
                frames = toFrames(st->duration);
                // A truncated file holds fewer frames than its header promises.
                const std::int64_t size = SourceSize();
                const std::int64_t dataStart = avio_tell(mFormat->pb);
                if (size >= dataStart)
                    frames = std::min(frames, (size - dataStart) / frameBytes);
            }
        }
        break;
    case TContainer::Ogg:
        if (st->duration > 0 && OggEndIsPlausible()) {
            frames = toFrames(st->duration);
            if (params->codec_id == AV_CODEC_ID_OPUS && params->extradata_size >= 12)
                frames -= AV_RL16(params->extradata + 10);
        }
        break;
    case TContainer::Mp4: {
        // With its index in front, a file cut short still promises the whole length:
        // then only a decode tells what plays. (The check of both ends seeks in the file:
        // st is not used after it.)
        const std::int64_t claim = st->duration > 0 ? toFrames(st->duration) : -1;
        if (claim > 0 && !IndexPastTheEnd() && Mp4ClaimFitsIndex(claim) && DecodesAtBothEnds(claim))
            frames = claim;
        break;
    }
    case TContainer::Asf:
        frames = WalkAsfFrames();
        if (frames > 0 && !DecodesAtBothEnds(frames))
            frames = -1;
        break;
    }
    return frames >= 0 ? frames : DecodeAllFrames();
}

std::int64_t TAvDecoder::WalkPcmFrames(int frameBytes) {
    std::int64_t frames = 0;
    while (av_read_frame(mFormat.get(), mPacket.get()) >= 0) {
        if (mPacket->stream_index == mStream)
            frames += mPacket->size / frameBytes;
        av_packet_unref(mPacket.get());
    }
    return OpenFormat() ? frames : -1;
}

bool TAvDecoder::Mp4ClaimFitsIndex(std::int64_t claim) const {
    const AVStream* st = mFormat->streams[mStream];
    const AVCodecParameters* params = st->codecpar;
    const std::int64_t packets = avformat_index_get_entries_count(st);
    if (packets <= 0)
        return false;
    // Frames one packet decodes to: AAC 960 or 1024 (2048 with SBR at twice the rate);
    // ALAC the frame length its configuration states.
    std::int64_t least = 960;
    std::int64_t most = 2048;
    if (params->codec_id == AV_CODEC_ID_ALAC) {
        least = 1;
        most = 4096;
        if (params->extradata_size >= 16) {
            const std::int64_t stated = AV_RB32(params->extradata + 12);
            if (stated > 0 && stated <= 65536)
                most = stated;
        }
    }
    // Encoder delay and padding take up to a few packets' worth off the count.
    return claim <= packets * most && claim >= (packets - 4) * least;
}

namespace {

std::uint32_t OggCrc(const std::uint8_t* data, int size) {
    static const auto Table = [] {
        std::array<std::uint32_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
        return table;
    }();
    std::uint32_t crc = 0;
    for (int i = 0; i < size; ++i) {
        const std::uint8_t byte = (i >= 22 && i < 26) ? 0 : data[i]; // the CRC field itself
        crc = (crc << 8) ^ Table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

} // namespace

bool TAvDecoder::OggEndIsPlausible() const {
    // The demuxer takes the length from the last page's granule. It must follow from the
    // page before: no more frames than the last page's packets can hold. A page is at
    // most 64 kB; the last 64 kB, which the demuxer has just read for the granule, hold
    // both as a rule.
    TFileReader reader;
    std::uint8_t first[27];
    if (!reader.Open(mSource) || reader.Read(0, first, 27) != 27)
        return false;
    const std::uint32_t serial = AV_RL32(first + 14);
    const std::int64_t perPacket =
        mFormat->streams[mStream]->codecpar->codec_id == AV_CODEC_ID_OPUS ? 5760 : 4096;
    for (const std::int64_t tailBytes : {std::int64_t(65536), std::int64_t(2 * 65536)}) {
        const std::int64_t start = std::max<std::int64_t>(0, reader.Size() - tailBytes);
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(reader.Size() - start));
        const int n = static_cast<int>(tail.size());
        if (reader.Read(start, tail.data(), n) != n)
            return false;
        std::int64_t previous = start == 0 ? 0 : -1; // the granule of the page before
        std::int64_t last = -1;
        std::int64_t pending = 0;     // packets completed since the last page with a granule
        std::int64_t lastPackets = 0; // packets completed by the last page with a granule
        for (int at = 0; at + 27 <= n;) {
            const std::uint8_t* p = tail.data() + at;
            int length = 27 + p[26];
            if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0 || at + length > n) {
                ++at;
                continue;
            }
            int completed = 0;
            for (int i = 0; i < p[26]; ++i) {
                length += p[27 + i];
                completed += p[27 + i] < 255;
            }
            if (at + length > n || OggCrc(p, length) != AV_RL32(p + 22)) {
                ++at;
                continue;
            }
            const auto granule = static_cast<std::int64_t>(AV_RL64(p + 6));
            if (AV_RL32(p + 14) == serial) {
                pending += completed;
                if (granule != -1) {
                    if (last >= 0)
                        previous = last;
                    last = granule;
                    lastPackets = pending;
                    pending = 0;
                }
            }
            at += length;
        }
        if (last >= 0 && previous >= 0)
            return last >= previous && last - previous <= lastPackets * perPacket;
        if (start == 0)
            break;
    }
    return false;
}

bool TAvDecoder::IndexPastTheEnd() const {
    AVStream* st = mFormat->streams[mStream];
    const int count = avformat_index_get_entries_count(st);
    const AVIndexEntry* last = count > 0 ? avformat_index_get_entry(st, count - 1) : nullptr;
    // An unknown size of -1 also counts as past the end, so the length is then found by decoding.
    return last && last->pos + last->size > SourceSize();
}

std::int64_t TAvDecoder::WalkAsfFrames() {
    const AVCodecParameters* params = mFormat->streams[mStream]->codecpar;
    const AVCodecID id = params->codec_id;
    if ((id != AV_CODEC_ID_WMAV1 && id != AV_CODEC_ID_WMAV2) || params->block_align <= 0)
        return -1;
    const int version = id == AV_CODEC_ID_WMAV1 ? 1 : 2;
    int flags = 0;
    if (version == 1 && params->extradata_size >= 4)
        flags = AV_RL16(params->extradata + 2);
    else if (version == 2 && params->extradata_size >= 6)
        flags = AV_RL16(params->extradata + 4);
    const bool reservoir = (flags & 2) != 0;
    std::int64_t frames = 0;
    while (av_read_frame(mFormat.get(), mPacket.get()) >= 0) {
        if (mPacket->stream_index == mStream) {
            for (int at = 0; at + params->block_align <= mPacket->size; at += params->block_align)
                frames += reservoir ? (mPacket->data[at] & 0x0F) : 1;
        }
        av_packet_unref(mPacket.get());
    }
    if (!OpenFormat())
        return -1;
    // The decoder's first frame only primes its overlap.
    const int frameLength = WmaFrameLength(mRate, version);
    const std::int64_t walked = std::max<std::int64_t>(0, frames - 1) * frameLength;
    // The walk splits packets by the header's block align, and the play duration of the
    // file's header is a second count: an edit of either shows as a disagreement, and
    // then only a decode tells what plays.
    const AVStream* st = mFormat->streams[mStream];
    if (st->duration <= 0 || st->duration == AV_NOPTS_VALUE)
        return -1;
    const std::int64_t stated = av_rescale_q(st->duration, st->time_base, AVRational{1, mRate});
    const std::int64_t tolerance = 4 * std::int64_t(frameLength) + mRate / 10;
    return std::llabs(walked - stated) <= tolerance ? walked : -1;
}

bool TAvDecoder::DecodesAtBothEnds(std::int64_t claim) {
    std::vector<float> scratch(static_cast<std::size_t>(1024) * mChannels);
    bool decodes = Read(scratch.data(), 1024) > 0;
    // A few packets more teach the time stamps' origin, so the seek needs no decode from
    // the start.
    for (int i = 0; decodes && !mOriginKnown && i < 4; ++i)
        if (Read(scratch.data(), 1024) <= 0)
            break;
    const std::int64_t nearEnd = claim - std::min<std::int64_t>(claim, 2048);
    if (decodes && nearEnd > 0)
        decodes = Seek(nearEnd) && Read(scratch.data(), 1024) > 0;
    mRewindPending = true;
    return decodes;
}

bool TAvDecoder::RewindIfMeasured() {
    if (!mRewindPending)
        return true;
    mRewindPending = false;
    return Rewind(0);
}

std::int64_t TAvDecoder::DecodeAllFrames() {
    std::vector<float> scratch(static_cast<std::size_t>(4096) * mChannels);
    std::int64_t frames = 0;
    for (;;) {
        const int n = Read(scratch.data(), 4096);
        if (n <= 0)
            break;
        frames += n;
    }
    mRewindPending = true;
    return frames;
}

// Starts over at frame 0 and leaves Read to decode and drop everything before target. Slow for a
// late target, but it needs no time stamps.
bool TAvDecoder::Rewind(std::int64_t target) {
    if (!OpenFormat())
        return false;
    // Without the flush, the decoder would carry overlap and its end-of-stream state over from the
    // old position.
    if (mCodec)
        avcodec_flush_buffers(mCodec.get());
    mPending.Clear();
    mPos = 0;
    mSkipUntil = target;
    mNeedPts = false;
    mDraining = false;
    mEnded = false;
    mErrors = 0;
    return true;
}

std::int64_t TAvDecoder::PtsToFrames(std::int64_t pts) const {
    return av_rescale_q(pts, mFormat->streams[mStream]->time_base, AVRational{1, mRate});
}

bool TAvDecoder::DecodeMore() {
    if (!OpenCodecOnce())
        return false;
    // A failed reopen (the file went away) leaves no format: the stream ends there.
    while (!mEnded && mFormat) {
        const int r = avcodec_receive_frame(mCodec.get(), mFrame.get());
        if (r == 0) {
            const std::int64_t pts = mFrame->best_effort_timestamp;
            if (!mNeedPts && !mOriginKnown && pts != AV_NOPTS_VALUE) {
                mOrigin = PtsToFrames(pts) - mPos;
                mOriginKnown = mPos > 0;
            }
            if (mNeedPts) {
                std::int64_t at = pts == AV_NOPTS_VALUE ? -1 : PtsToFrames(pts) - mOrigin;
                if (mFrameGrid > 0 && at >= 0) {
                    const std::int64_t snapped = (at + mFrameGrid / 2) / mFrameGrid * mFrameGrid;
                    at = std::llabs(at - snapped) <= mFrameGrid / 4 ? snapped : -1;
                }
                if (at < 0 || at > mSkipUntil) {
                    // The time stamps cannot place this frame: decode from the start.
                    av_frame_unref(mFrame.get());
                    mSeekByPts = false;
                    if (!Rewind(mSkipUntil))
                        return false;
                    continue;
                }
                mPos = at;
                mNeedPts = false;
            }
            AppendFrameAsFloat(mFrame.get(), mChannels, mPending.Samples);
            av_frame_unref(mFrame.get());
            mErrors = 0;
            return true;
        }
        if (r == AVERROR_EOF) {
            mEnded = true;
            break;
        }
        if (r != AVERROR(EAGAIN)) {
            if (++mErrors > MaxErrors)
                mEnded = true;
            continue;
        }
        if (mDraining) {
            mEnded = true;
            break;
        }
        const int got = av_read_frame(mFormat.get(), mPacket.get());
        if (got < 0) {
            avcodec_send_packet(mCodec.get(), nullptr);
            mDraining = true;
            continue;
        }
        if (mPacket->stream_index == mStream) {
            const int sent = avcodec_send_packet(mCodec.get(), mPacket.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++mErrors > MaxErrors)
                mEnded = true;
        }
        av_packet_unref(mPacket.get());
    }
    return false;
}

int TAvDecoder::Read(float* out, int maxFrames) {
    if (!RewindIfMeasured())
        return 0;
    int written = 0;
    while (written < maxFrames) {
        if (mPending.Available() == 0) {
            if (mLimit >= 0 && mPos >= mLimit)
                break;
            if (DecodeMore())
                continue;
            if (mPadTo > mPos && mPadTo - mPos <= MaxEndPad) {
                mPos = std::min(std::max(mPos, mSkipUntil), mPadTo);
                const int n =
                    static_cast<int>(std::min<std::int64_t>(maxFrames - written, mPadTo - mPos));
                std::fill_n(out + static_cast<std::size_t>(written) * mChannels,
                            static_cast<std::size_t>(n) * mChannels, 0.0f);
                written += n;
                mPos += n;
            }
            break;
        }
        if (mPos < mSkipUntil) {
            const int drop =
                static_cast<int>(std::min<std::int64_t>(mSkipUntil - mPos, mPending.Available()));
            mPending.Drop(drop);
            mPos += drop;
            continue;
        }
        if (mLimit >= 0 && mPos + mPending.Available() > mLimit)
            mPending.Truncate(static_cast<int>(mLimit - mPos));
        const int n =
            mPending.Take(out + static_cast<std::size_t>(written) * mChannels, maxFrames - written);
        if (n == 0)
            break;
        written += n;
        mPos += n;
    }
    return written;
}

bool TAvDecoder::Seek(std::int64_t frame) {
    if (frame < 0 || !RewindIfMeasured() || !OpenCodecOnce())
        return false;
    const std::int64_t preroll = PrerollOf(mFormat->streams[mStream]->codecpar->codec_id);
    if (!mSeekByPts || frame <= preroll)
        return Rewind(frame);
    if (!mOriginKnown) {
        // Decode the first frames to learn the time stamps' origin.
        if (!Rewind(0))
            return false;
        while (!mOriginKnown && DecodeMore()) {
            mPos += mPending.Available();
            mPending.Clear();
        }
        if (!mOriginKnown) {
            mSeekByPts = false;
            return Rewind(frame);
        }
    }
    // (Rewind reopens the file: the stream is read again here.)
    const std::int64_t ts = av_rescale_q(mOrigin + frame - preroll, AVRational{1, mRate},
                                         mFormat->streams[mStream]->time_base);
    if (av_seek_frame(mFormat.get(), mStream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        mSeekByPts = false;
        return Rewind(frame);
    }
    avcodec_flush_buffers(mCodec.get());
    mPending.Clear();
    mNeedPts = true;
    mSkipUntil = frame;
    mDraining = false;
    mEnded = false;
    mErrors = 0;
    return true;
}

} // namespace BassLayer
