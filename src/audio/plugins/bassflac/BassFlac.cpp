// bassflac: FLAC files for the BASS-call layer, decoded with libFLAC.
#include "BassPlugin.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

struct BassPluginDecoder {
    FLAC__StreamDecoder* Decoder = nullptr;
    unsigned Rate = 0;
    unsigned Channels = 0;
    unsigned Bits = 0;
    FLAC__uint64 TotalFrames = 0;
    bool GotInfo = false;
    bool Failed = false;
    std::vector<float> Pending; // decoded, not yet read
    std::size_t PendingOffset = 0;
};

namespace {

const BassPluginFormat Formats[] = {{"FLAC", "*.flac"}};

FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* client) {
    auto* d = static_cast<BassPluginDecoder*>(client);
    const unsigned channels = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : d->Bits;
    if (channels != d->Channels || bits == 0 || bits > 32)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const double scale = 1.0 / static_cast<double>(1ull << (bits - 1));
    const unsigned n = frame->header.blocksize;
    const std::size_t start = d->Pending.size();
    d->Pending.resize(start + static_cast<std::size_t>(n) * channels);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned c = 0; c < channels; ++c)
            d->Pending[start + static_cast<std::size_t>(i) * channels + c] =
                static_cast<float>(buffer[c][i] * scale);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto* d = static_cast<BassPluginDecoder*>(client);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    d->Rate = info.sample_rate;
    d->Channels = info.channels;
    d->Bits = info.bits_per_sample;
    d->TotalFrames = info.total_samples;
    d->GotInfo = true;
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    // Lost sync or a bad frame: libFLAC skips it and goes on.
    (void)client;
}

bool LooksLikeFlac(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned char head[10] = {};
    std::size_t got = std::fread(head, 1, sizeof head, f);
    long offset = 0;
    if (got == sizeof head && std::memcmp(head, "ID3", 3) == 0) {
        offset = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 |
                       (head[9] & 0x7F));
        got = std::fseek(f, offset, SEEK_SET) == 0 ? std::fread(head, 1, 4, f) : 0;
    }
    std::fclose(f);
    return got >= 4 && std::memcmp(head, "fLaC", 4) == 0;
}

void CloseDecoder(BassPluginDecoder* d) {
    if (!d)
        return;
    if (d->Decoder) {
        FLAC__stream_decoder_finish(d->Decoder);
        FLAC__stream_decoder_delete(d->Decoder);
    }
    delete d;
}

// Decodes the next frame into Pending; false at the end or on a hard error.
bool DecodeFrame(BassPluginDecoder* d) {
    while (d->Pending.size() == d->PendingOffset) {
        d->Pending.clear();
        d->PendingOffset = 0;
        if (d->Failed || !FLAC__stream_decoder_process_single(d->Decoder))
            return false;
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d->Decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM && d->Pending.empty())
            return false;
        if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR)
            return false;
    }
    return true;
}

int32_t ReadFrames(BassPluginDecoder* d, float* out, int32_t maxFrames) {
    int32_t written = 0;
    while (written < maxFrames) {
        if (d->Pending.size() == d->PendingOffset && !DecodeFrame(d))
            break;
        const std::size_t available = (d->Pending.size() - d->PendingOffset) / d->Channels;
        const std::size_t n = std::min<std::size_t>(available, maxFrames - written);
        std::memcpy(out + static_cast<std::size_t>(written) * d->Channels,
                    d->Pending.data() + d->PendingOffset, n * d->Channels * sizeof(float));
        d->PendingOffset += n * d->Channels;
        written += static_cast<int32_t>(n);
    }
    return written;
}

int SeekTo(BassPluginDecoder* d, int64_t frame) {
    if (frame < 0)
        return 0;
    d->Pending.clear();
    d->PendingOffset = 0;
    if (d->TotalFrames > 0 && static_cast<FLAC__uint64>(frame) >= d->TotalFrames) {
        // At the end: nothing more to read until the next seek.
        FLAC__stream_decoder_flush(d->Decoder);
        d->Failed = true;
        return 1;
    }
    d->Failed = false;
    if (FLAC__stream_decoder_seek_absolute(d->Decoder, static_cast<FLAC__uint64>(frame)))
        return 1;
    FLAC__stream_decoder_flush(d->Decoder);
    return 0;
}

BassPluginDecoder* Open(const char* path, BassPluginStreamInfo* info, int* error) {
    *error = BASS_PLUGIN_NOT_MINE;
    if (!LooksLikeFlac(path))
        return nullptr;
    auto* d = new (std::nothrow) BassPluginDecoder;
    if (!d)
        return nullptr;
    d->Decoder = FLAC__stream_decoder_new();
    if (!d->Decoder ||
        FLAC__stream_decoder_init_file(d->Decoder, path, OnWrite, OnMetadata, OnError, d) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(d->Decoder) || !d->GotInfo ||
        d->Channels == 0 || d->Rate == 0) {
        CloseDecoder(d);
        return nullptr;
    }
    if (d->TotalFrames == 0) {
        // The encoder did not know the length: count it once.
        std::vector<float> scratch(4096 * static_cast<std::size_t>(d->Channels));
        FLAC__uint64 frames = 0;
        for (int32_t n; (n = ReadFrames(d, scratch.data(), 4096)) > 0;)
            frames += static_cast<FLAC__uint64>(n);
        d->TotalFrames = frames;
        d->Failed = false;
        FLAC__stream_decoder_reset(d->Decoder);
        d->Pending.clear();
        d->PendingOffset = 0;
        FLAC__stream_decoder_process_until_end_of_metadata(d->Decoder);
    }
    info->Rate = d->Rate;
    info->Channels = d->Channels;
    info->Frames = static_cast<int64_t>(d->TotalFrames);
    *error = 0;
    return d;
}

const BassPlugin Plugin = {
    BASS_PLUGIN_INTERFACE_VERSION, 1, Formats, Open, ReadFrames, SeekTo, CloseDecoder,
};

} // namespace

extern "C" BASS_PLUGIN_EXPORT const BassPlugin* BassPluginEntry(void) {
    return &Plugin;
}
