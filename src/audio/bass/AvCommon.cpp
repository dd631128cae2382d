/*
 * Groundwork for decoders that hand out interleaved float: one-time FFmpeg setup, opening a codec,
 * converting decoded frames and queueing the result. AppendFrameAsFloat grows a sample vector by
 * one frame's worth, and TPendingFrames serves such a vector from a moving Offset. Offset counts
 * samples but moves by whole frames, so it stays on a frame boundary and the channels never swap.
 */
#include "AvCommon.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace BassLayer {

void SetUpFfmpeg() {
    static std::once_flag once;
    // Both settings are global to the process in FFmpeg; call_once makes concurrent callers wait
    // until they are in force.
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(MaxFfmpegAllocation);
    });
}

TCodecContextPtr OpenCodec(AVCodecID id, const AVCodecParameters* params) {
    SetUpFfmpeg();
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        return nullptr;
    TCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return nullptr;
    // Without params the context keeps the codec's defaults.
    if (params && avcodec_parameters_to_context(context.get(), params) < 0)
        return nullptr;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

namespace {

// Declared without a body, so a sample type that has no specialisation fails to link instead of
// converting with a wrong scale.
template <typename T> float ToFloat(T v);
// Unsigned 8-bit audio is silent at 128: 0 gives -1.0, 128 gives 0 and 255 gives about 0.992.
template <> float ToFloat(std::uint8_t v) {
    return (static_cast<int>(v) - 128) / 128.0f;
}
template <> float ToFloat(std::int16_t v) {
    return v / 32768.0f;
}
template <> float ToFloat(std::int32_t v) {
    return static_cast<float>(v / 2147483648.0);
}
template <> float ToFloat(float v) {
    return v;
}
template <> float ToFloat(double v) {
    return static_cast<float>(v);
}
template <> float ToFloat(std::int64_t v) {
    return static_cast<float>(v / 9223372036854775808.0);
}

template <typename T>
void Append(const AVFrame* frame, bool planar, int frameChannels, int channels, float* out) {
    const int n = frame->nb_samples;
    const int used = std::min(frameChannels, channels);
    for (int c = 0; c < used; ++c) {
        if (planar) {
            // Planar data has one plane per channel. extended_data reaches them all, while data
            // holds only the first eight.
            const T* src = reinterpret_cast<const T*>(frame->extended_data[c]);
            for (int i = 0; i < n; ++i)
                out[i * channels + c] = ToFloat<T>(src[i]);
        } else {
            // Packed data is one interleaved plane: for channel 1 of a stereo frame this reads
            // samples 1, 3, 5 and so on.
            const T* src = reinterpret_cast<const T*>(frame->extended_data[0]) + c;
            for (int i = 0; i < n; ++i)
                out[i * channels + c] = ToFloat<T>(src[i * frameChannels]);
        }
    }
}

} // namespace

void AppendFrameAsFloat(const AVFrame* frame, int channels, std::vector<float>& out) {
    const std::size_t start = out.size();
    // The zero fill is what makes missing channels silent: a mono frame of 1024 samples put into 2
    // channels adds 2048 floats, of which only every other one is written.
    out.resize(start + static_cast<std::size_t>(frame->nb_samples) * channels, 0.0f);
    // Taken after the resize, which may move the buffer.
    float* target = out.data() + start;
    const int frameChannels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        Append<std::uint8_t>(frame, planar, frameChannels, channels, target);
        break;
    case AV_SAMPLE_FMT_S16:
        Append<std::int16_t>(frame, planar, frameChannels, channels, target);
        break;
    case AV_SAMPLE_FMT_S32:
        Append<std::int32_t>(frame, planar, frameChannels, channels, target);
        break;
    case AV_SAMPLE_FMT_FLT:
        Append<float>(frame, planar, frameChannels, channels, target);
        break;
    case AV_SAMPLE_FMT_DBL:
        Append<double>(frame, planar, frameChannels, channels, target);
        break;
    case AV_SAMPLE_FMT_S64:
        Append<std::int64_t>(frame, planar, frameChannels, channels, target);
        break;
    // An unhandled format still adds its frames, as silence, so positions counted in frames stay
    // right.
    default:
        break;
    }
}

int TPendingFrames::Take(float* out, int maxFrames) {
    const int count = std::min(maxFrames, Available());
    if (count <= 0)
        return 0;
    std::memcpy(out, Samples.data() + Offset, sizeof(float) * count * Channels);
    Offset += static_cast<std::size_t>(count) * Channels;
    // Resetting once all is handed out lets the next append start at the front; otherwise used
    // samples would pile up before Offset.
    if (Offset == Samples.size())
        Clear();
    return count;
}

void TPendingFrames::Drop(int count) {
    Offset += static_cast<std::size_t>(std::clamp(count, 0, Available())) * Channels;
    if (Offset == Samples.size())
        Clear();
}

void TPendingFrames::Truncate(int count) {
    // The end is counted from Offset, not from the start of Samples, because frames already taken
    // still lie before it.
    if (count < Available())
        Samples.resize(Offset + static_cast<std::size_t>(std::max(count, 0)) * Channels);
    if (Offset == Samples.size())
        Clear();
}

} // namespace BassLayer
