// The stream's encoders on FFmpeg: LAME for MP3, libvorbis and libopus in FFmpeg's Ogg
// muxer, with a resampler in front for encoders that need another rate.
#include "StreamEncoder.h"

#include "TremlowSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <array>

namespace {

// The entries must stand in the order of TStreamFormat's values: StreamFormatName uses the enum
// value as an index, and StreamFormatFromName casts an index back to the enum.
constexpr const auto& FormatNames = StreamFormatNames;
// Must agree with the stereo layouts given to the resampler and the codec; the FIFO, the
// conversion buffers and the silence padding are sized by it.
constexpr int Channels = 2;
// Ogg pages are closed after this long at most, so the server gets audio steadily.
constexpr const char* OggPageDuration = "500000"; // microseconds

QString AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// MP3 leaves the switch, so a value outside the enum ends up with the MP3 encoder too.
const char* EncoderName(TStreamFormat format) {
    switch (format) {
    case sfOggVorbis:
        return "libvorbis";
    case sfOggOpus:
        return "libopus";
    case sfMp3:
        break;
    }
    return "libmp3lame";
}

// Planar float where the encoder takes it (LAME, Vorbis), else interleaved float (Opus).
AVSampleFormat ChooseSampleFormat(const AVCodec* codec) {
    // Planar float wins at once. Interleaved float replaces whatever was chosen before it, and the
    // first listed format is the last resort: a list of S16, FLT first picks S16, then FLT.
    // Without a list the result is AV_SAMPLE_FMT_NONE.
    AVSampleFormat chosen = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == AV_SAMPLE_FMT_FLTP)
            return *f;
        if (*f == AV_SAMPLE_FMT_FLT || chosen == AV_SAMPLE_FMT_NONE)
            chosen = *f;
    }
    return chosen;
}

// Keeps the input rate where the encoder supports it, so the resampler need not change the rate;
// an encoder without a list of rates is given the input rate as well. With input at 96000 and a
// list that lacks it, the result is 44100. The list ends with a 0.
int ChooseRate(const AVCodec* codec, TStreamFormat format, int inputRate) {
    if (format == sfOggOpus)
        return 48000;
    if (!codec->supported_samplerates)
        return inputRate;
    for (const int* r = codec->supported_samplerates; *r; ++r)
        if (*r == inputRate)
            return inputRate;
    return 44100;
}

} // namespace

QString StreamFormatName(TStreamFormat format) {
    // The cast to an unsigned type turns a negative value into a huge one, so a single comparison
    // catches both ends: -1 and 7 both give the name at index 0.
    const auto index = static_cast<std::size_t>(format);
    return QString::fromUtf8(FormatNames[index < FormatNames.size() ? index : 0]);
}

TStreamFormat StreamFormatFromName(const QString& name) {
    for (std::size_t i = 0; i < FormatNames.size(); ++i)
        if (name.trimmed().compare(QString::fromUtf8(FormatNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TStreamFormat>(i);
    return sfMp3;
}

// Everything FFmpeg holds for one encoding. The resampler and the FIFO live across the
// logical streams of an Ogg chain; the codec and the muxer are made new for each.
struct TStreamEncoder::TState {
    SwrContext* Resampler = nullptr;
    AVAudioFifo* Fifo = nullptr;
    // Null between logical streams and after Finish or a failed Start; IsOpen goes by this
    // pointer, not by mState alone.
    AVCodecContext* Codec = nullptr;
    AVFormatContext* Muxer = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
    int Rate = 0;
    int FrameSize = 0;
    // Counts samples at Rate within the current logical stream; Start sets it back to 0.
    std::int64_t Pts = 0;
    QByteArray Muxed; // the muxer's bytes not yet handed out (its header pages, too)

    // Also runs on a state that Open built only in part, so each call here has to accept a null
    // pointer.
    ~TState() {
        EndLogical();
        av_audio_fifo_free(Fifo);
        swr_free(&Resampler);
        av_frame_free(&Frame);
        av_packet_free(&Packet);
    }

    // Ends the codec and the muxer but keeps the resampler and the FIFO, so SetTitle can go on
    // with the samples they hold. The I/O context belongs to this code, not to the muxer, and must
    // go before avformat_free_context drops the last pointer to it. Its buffer is freed through pb
    // because libavformat may have replaced the one Start allocated.
    void EndLogical() {
        if (Muxer) {
            if (Muxer->pb) {
                av_freep(&Muxer->pb->buffer);
                avio_context_free(&Muxer->pb);
            }
            avformat_free_context(Muxer);
            Muxer = nullptr;
        }
        avcodec_free_context(&Codec);
    }

    // The muxer's write callback; opaque is the TState that Start registered. The state must
    // therefore keep its address while a muxer exists, which holds because it lives on the heap
    // behind mState. Returning size tells FFmpeg that all bytes were taken.
    static int WriteMuxed(void* opaque, uint8_t* data, int size) {
        static_cast<TState*>(opaque)->Muxed.append(reinterpret_cast<const char*>(data), size);
        return size;
    }

    // Hands every packet the codec has ready to the output.
    int Drain(QByteArray& out) {
        for (;;) {
            int result = avcodec_receive_packet(Codec, Packet);
            // EAGAIN means the codec wants more input, EOF that it is flushed; both are the normal
            // end of the loop.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return 0;
            if (result < 0)
                return result;
            if (Muxer) {
                Packet->stream_index = 0;
                // The packet's times count in the codec's time base, but the muxer may have picked
                // another for its stream while writing the header.
                av_packet_rescale_ts(Packet, Codec->time_base, Muxer->streams[0]->time_base);
                result = av_write_frame(Muxer, Packet);
                // Pushes what the I/O buffer holds through WriteMuxed into Muxed. The first packet
                // of a logical stream thus also brings out the header pages written in Start.
                avio_flush(Muxer->pb);
                out += Muxed;
                Muxed.clear();
            } else {
                out.append(reinterpret_cast<const char*>(Packet->data), Packet->size);
            }
            // Released before the result is checked, so a failed write does not leave the packet's
            // data behind.
            av_packet_unref(Packet);
            if (result < 0)
                return result;
        }
    }

    // Encodes one frame of count samples from the FIFO (padded with silence to a whole
    // frame when the codec needs that).
    int EncodeFromFifo(int count, QByteArray& out) {
        // With 300 samples left and a frame size of 1152, a codec with this capability gets a
        // frame of 300; another gets 1152, of which the last 852 are silence.
        const bool small = (Codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        // Drops the last frame's buffer and takes a new one below, since the codec may still hold
        // a reference to the old data.
        av_frame_unref(Frame);
        Frame->nb_samples = small ? count : FrameSize;
        Frame->format = SampleFormat;
        Frame->sample_rate = Rate;
        av_channel_layout_copy(&Frame->ch_layout, &Codec->ch_layout);
        int result = av_frame_get_buffer(Frame, 0);
        if (result < 0)
            return result;
        // Has to come before the read, which overwrites only the first count samples.
        av_samples_set_silence(Frame->data, 0, Frame->nb_samples, Channels, SampleFormat);
        if (av_audio_fifo_read(Fifo, reinterpret_cast<void**>(Frame->data), count) < count)
            return AVERROR(EIO);
        Frame->pts = Pts;
        // Advances by the frame's length, padding included: frames of 960 samples get the times 0,
        // 960, 1920.
        Pts += Frame->nb_samples;
        result = avcodec_send_frame(Codec, Frame);
        return result < 0 ? result : Drain(out);
    }

    // Flushes the codec and closes the logical stream (the Ogg trailer ends it).
    int Flush(QByteArray& out) {
        // A null frame puts the codec into draining mode. It takes no more input after that, so
        // SetTitle and Finish both drop it with EndLogical.
        int result = avcodec_send_frame(Codec, nullptr);
        if (result >= 0)
            result = Drain(out);
        if (result >= 0 && Muxer) {
            result = av_write_trailer(Muxer);
            avio_flush(Muxer->pb);
            out += Muxed;
            Muxed.clear();
        }
        return result;
    }
};

TStreamEncoder::TStreamEncoder() = default;
TStreamEncoder::~TStreamEncoder() = default;

bool TStreamEncoder::IsOpen() const {
    return mState && mState->Codec;
}

void TStreamEncoder::Close() {
    mState.reset();
}

// Builds the parts that outlast a title change in a local state, which frees itself on an early
// return, then leaves the codec and the muxer to Start. The format and bitrate are kept because
// SetTitle calls Start again later.
bool TStreamEncoder::Open(TStreamFormat format, int bitrate, int inputRate, const QString& title) {
    Close();
    mLastError.clear();
    mFormat = format;
    mBitrate = bitrate;
    mInputRate = inputRate;
    const AVCodec* codec = avcodec_find_encoder_by_name(EncoderName(format));
    if (!codec) {
        mLastError = QStringLiteral("Start the %1 encoder: it is not available")
                         .arg(StreamFormatName(format));
        return false;
    }
    auto state = std::make_unique<TState>();
    state->SampleFormat = ChooseSampleFormat(codec);
    state->Rate = ChooseRate(codec, format, inputRate);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Needed even when the rates are equal, as it also turns the interleaved input into the
    // encoder's sample format.
    int result = swr_alloc_set_opts2(&state->Resampler, &stereo, state->SampleFormat, state->Rate,
                                     &stereo, AV_SAMPLE_FMT_FLT, inputRate, 0, nullptr);
    if (result >= 0)
        result = swr_init(state->Resampler);
    // 4096 samples is only the first size; av_audio_fifo_write enlarges the FIFO when a write does
    // not fit.
    state->Fifo = av_audio_fifo_alloc(state->SampleFormat, Channels, 4096);
    state->Frame = av_frame_alloc();
    state->Packet = av_packet_alloc();
    if (result < 0 || !state->Fifo || !state->Frame || !state->Packet) {
        mLastError =
            QStringLiteral("Start the %1 encoder: %2")
                .arg(StreamFormatName(format), AvErrorText(result < 0 ? result : AVERROR(ENOMEM)));
        return false;
    }
    // Start works on mState, so the state must be handed over before the call.
    mState = std::move(state);
    if (!Start(title)) {
        mState.reset();
        return false;
    }
    return true;
}

// Opens the codec (and for Ogg a muxer) for the next logical stream.
bool TStreamEncoder::Start(const QString& title) {
    TState& s = *mState;
    const AVCodec* codec = avcodec_find_encoder_by_name(EncoderName(mFormat));
    s.Codec = avcodec_alloc_context3(codec);
    if (!s.Codec) {
        mLastError =
            QStringLiteral("Start the %1 encoder: out of memory").arg(StreamFormatName(mFormat));
        return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&s.Codec->ch_layout, &stereo);
    s.Codec->sample_rate = s.Rate;
    s.Codec->sample_fmt = s.SampleFormat;
    s.Codec->bit_rate = static_cast<std::int64_t>(mBitrate) * 1000;
    s.Codec->time_base = AVRational{1, s.Rate};
    const bool ogg = mFormat != sfMp3;
    // Makes the codec put its setup data into extradata, from where the Ogg muxer writes the
    // header packets.
    if (ogg)
        s.Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(s.Codec, codec, nullptr);
    if (result >= 0 && ogg) {
        result = avformat_alloc_output_context2(&s.Muxer, nullptr, "ogg", nullptr);
        if (result >= 0) {
            constexpr int BufferSize = 4096;
            auto* buffer = static_cast<unsigned char*>(av_malloc(BufferSize));
            s.Muxer->pb = avio_alloc_context(buffer, BufferSize, 1, &s, nullptr,
                                             &TState::WriteMuxed, nullptr);
            s.Muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
            AVStream* stream = avformat_new_stream(s.Muxer, nullptr);
            if (!s.Muxer->pb || !stream) {
                result = AVERROR(ENOMEM);
            } else {
                // Only after avcodec_open2, which fills in the extradata copied here.
                avcodec_parameters_from_context(stream->codecpar, s.Codec);
                stream->time_base = s.Codec->time_base;
                if (!title.isEmpty())
                    av_dict_set(&stream->metadata, "title", title.toUtf8().constData(), 0);
                AVDictionary* options = nullptr;
                av_dict_set(&options, "page_duration", OggPageDuration, 0);
                result = avformat_write_header(s.Muxer, &options);
                av_dict_free(&options);
            }
        }
    }
    if (result < 0) {
        mLastError = QStringLiteral("Start the %1 encoder: %2")
                         .arg(StreamFormatName(mFormat), AvErrorText(result));
        // Leaves Codec null, so IsOpen turns false and later Encode calls fail until the next
        // Open.
        s.EndLogical();
        return false;
    }
    // Known only once the codec is open; 1024 serves a codec that names no fixed frame size.
    s.FrameSize = s.Codec->frame_size > 0 ? s.Codec->frame_size : 1024;
    s.Pts = 0;
    return true;
}

// Converts the block, adds it to the FIFO and encodes as many whole frames as the FIFO then holds.
// The codec takes fixed frames whatever the block's length, so out may get nothing from a short
// block.
bool TStreamEncoder::Encode(const float* samples, int frames, QByteArray& out) {
    if (!IsOpen())
        return false;
    TState& s = *mState;
    // An upper bound that counts the samples the resampler still holds from earlier blocks.
    const int room = swr_get_out_samples(s.Resampler, frames);
    uint8_t** converted = nullptr;
    int result =
        av_samples_alloc_array_and_samples(&converted, nullptr, Channels, room, s.SampleFormat, 0);
    if (result >= 0) {
        const auto* in = reinterpret_cast<const uint8_t*>(samples);
        result = swr_convert(s.Resampler, converted, room, &in, frames);
        // From here result is the number of samples per channel made, not a status; 0 is valid
        // while the resampler is still filling.
        if (result > 0 &&
            av_audio_fifo_write(s.Fifo, reinterpret_cast<void**>(converted), result) < result)
            result = AVERROR(ENOMEM);
        // One allocation holds the samples of both channels and starts at converted[0]; the array
        // of pointers is a second one.
        av_freep(&converted[0]);
        av_freep(&converted);
    }
    // With 3000 samples in the FIFO and frames of 1152, two frames are encoded and 696 samples
    // wait for the next block.
    while (result >= 0 && av_audio_fifo_size(s.Fifo) >= s.FrameSize)
        result = s.EncodeFromFifo(s.FrameSize, out);
    if (result < 0) {
        mLastError = QStringLiteral("Encode the stream: ") + AvErrorText(result);
        return false;
    }
    return true;
}

bool TStreamEncoder::SetTitle(const QString& title, QByteArray& out) {
    if (!IsOpen() || mFormat == sfMp3)
        return true;
    // The samples in the FIFO stay for the next logical stream, so nothing is lost.
    const int result = mState->Flush(out);
    mState->EndLogical();
    if (result < 0) {
        mLastError = QStringLiteral("Encode the stream: ") + AvErrorText(result);
        return false;
    }
    return Start(title);
}

// The rest of the FIFO, less than a whole frame, must go in before Flush, as the codec refuses
// input afterwards. The encoder is closed either way, and a second call returns true without
// adding bytes.
bool TStreamEncoder::Finish(QByteArray& out) {
    if (!IsOpen())
        return true;
    TState& s = *mState;
    int result = 0;
    const int left = av_audio_fifo_size(s.Fifo);
    if (left > 0)
        result = s.EncodeFromFifo(left, out);
    if (result >= 0)
        result = s.Flush(out);
    s.EndLogical();
    if (result < 0) {
        mLastError = QStringLiteral("Encode the stream: ") + AvErrorText(result);
        return false;
    }
    return true;
}
