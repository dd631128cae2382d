#pragma once

// Small pieces shared by the FFmpeg decoders.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <vector>

namespace BassLayer {

struct TCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TFormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextFree>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;
using TFormatPtr = std::unique_ptr<AVFormatContext, TFormatClose>;

// The largest single block FFmpeg may allocate. A damaged header can make a demuxer
// allocate what a size field claims (a WAV's LIST chunk: gigabytes); audio never needs
// this much in one piece (the index of a day-long M4A is below it).
constexpr std::size_t MaxFfmpegAllocation = 128u << 20;

// Silences FFmpeg's console messages (damaged files are ordinary here) and sets its
// allocation limit. Once; any thread.
void SetUpFfmpeg();

// A decoder context for the codec, single-threaded. Null when it cannot be opened.
TCodecContextPtr OpenCodec(AVCodecID id, const AVCodecParameters* params);

// Appends the frame's samples to out as interleaved float with `channels` channels
// (extra channels of the frame are dropped, missing ones are silent).
void AppendFrameAsFloat(const AVFrame* frame, int channels, std::vector<float>& out);

// Frames waiting to be handed out by Read: decoded samples, and where they start.
struct TPendingFrames {
    std::vector<float> Samples;
    std::size_t Offset = 0; // in samples (not frames)
    int Channels = 1;

    int Available() const { return static_cast<int>((Samples.size() - Offset) / Channels); }
    void Clear() {
        Samples.clear();
        Offset = 0;
    }
    // Copies up to maxFrames frames into out; answers the frames copied.
    int Take(float* out, int maxFrames);
    // Drops the first count frames.
    void Drop(int count);
    // Keeps only the first count frames.
    void Truncate(int count);
};

} // namespace BassLayer
