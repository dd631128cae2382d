// bassflac: FLAC files for the BASS-call layer, decoded with libFLAC.
#include "BassFlac.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

struct BassPluginDecoder {
    FLAC__StreamDecoder* Decoder = nullptr;
    // Where the bytes come from: a file, or memory (File null).
    std::FILE* File = nullptr;
    const std::uint8_t* Data = nullptr;
    std::uint64_t Size = 0;
    std::uint64_t Offset = 0; // in memory
    unsigned MinBlock = 0;
    unsigned MaxBlock = 0;
    unsigned MaxFrameBytes = 0; // 0: not stated
    unsigned Rate = 0;
    unsigned Channels = 0;
    unsigned Bits = 0;
    FLAC__uint64 TotalFrames = 0;
    bool GotInfo = false;
    // Makes DecodeFrame give nothing. SeekTo sets it for a seek to the end; the next seek within
    // the stream, or Restart, clears it.
    bool Failed = false;
    std::vector<float> Pending; // decoded, not yet read
    std::size_t PendingOffset = 0;
};

namespace {

const BassPluginFormat Formats[] = {{"FLAC", "*.flac"}};

// Appends one decoded block to Pending, turning libFLAC's separate channel arrays into interleaved
// floats. ABORT ends the decoding: a frame whose channel count differs from STREAMINFO's would
// break the layout on which ReadFrames bases its offsets.
FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                       const FLAC__int32* const buffer[], void* client) {
    auto* d = static_cast<BassPluginDecoder*>(client);
    const unsigned channels = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : d->Bits;
    if (channels != d->Channels || bits == 0 || bits > 32)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // Full scale becomes 1.0: at 16 bits the divisor is 32768, so -32768 gives -1.0 and 16384
    // gives 0.5. The check above keeps the shift between 0 and 31.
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
    d->MinBlock = info.min_blocksize;
    d->MaxBlock = info.max_blocksize;
    d->MaxFrameBytes = info.max_framesize;
    d->TotalFrames = info.total_samples;
    d->GotInfo = true;
}

void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    // Lost sync or a bad frame: libFLAC skips it and goes on.
    (void)client;
}

// The file starts with "fLaC", after an ID3v2 tag if there is one.
bool LooksLikeFlac(const unsigned char* head, std::size_t got, long& offset) {
    offset = 0;
    // An ID3v2 size has seven bits per byte and leaves out the 10-byte tag header: size bytes 0,
    // 0, 2, 1 mean 2 * 128 + 1 = 257, so the marker is looked for at 267.
    if (got >= 10 && std::memcmp(head, "ID3", 3) == 0)
        offset = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 |
                       (head[9] & 0x7F));
    // With a tag the answer is false even if FLAC follows; the nonzero offset tells the caller
    // where to look for the marker.
    return offset == 0 && got >= 4 && std::memcmp(head, "fLaC", 4) == 0;
}

bool LooksLikeFlacFile(std::FILE* f) {
    unsigned char head[10] = {};
    std::size_t got = std::fread(head, 1, sizeof head, f);
    long offset = 0;
    if (LooksLikeFlac(head, got, offset))
        return true;
    if (offset == 0)
        return false;
    got = std::fseek(f, offset, SEEK_SET) == 0 ? std::fread(head, 1, 4, f) : 0;
    return got == 4 && std::memcmp(head, "fLaC", 4) == 0;
}

bool LooksLikeFlacMemory(const std::uint8_t* data, std::size_t size) {
    long offset = 0;
    if (LooksLikeFlac(data, size, offset))
        return true;
    return offset > 0 && static_cast<std::size_t>(offset) + 4 <= size &&
           std::memcmp(data + offset, "fLaC", 4) == 0;
}

FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                     std::size_t* bytes, void* client) {
    auto* d = static_cast<BassPluginDecoder*>(client);
    std::size_t got = 0;
    if (d->File) {
        got = std::fread(buffer, 1, *bytes, d->File);
        if (got == 0 && std::ferror(d->File)) {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
    } else {
        got = static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, d->Size - d->Offset));
        std::memcpy(buffer, d->Data + d->Offset, got);
        d->Offset += got;
    }
    *bytes = got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                    : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus OnSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                     void* client) {
    auto* d = static_cast<BassPluginDecoder*>(client);
    if (offset > d->Size)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    if (d->File && ::fseeko(d->File, static_cast<off_t>(offset), SEEK_SET) != 0)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    d->Offset = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

// FLAC__stream_decoder_get_decode_position works through this callback, so FixLength needs it to
// find where the audio starts.
FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                     void* client) {
    auto* d = static_cast<BassPluginDecoder*>(client);
    if (d->File) {
        const off_t at = ::ftello(d->File);
        if (at < 0)
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *offset = static_cast<FLAC__uint64>(at);
    } else {
        *offset = d->Offset;
    }
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus OnLength(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                         void* client) {
    *length = static_cast<BassPluginDecoder*>(client)->Size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool OnEof(const FLAC__StreamDecoder*, void* client) {
    auto* d = static_cast<BassPluginDecoder*>(client);
    return d->File ? std::feof(d->File) != 0 : d->Offset >= d->Size;
}

// Also cleans up a half-opened decoder, as each handle is tested before use. The file is closed
// after libFLAC has finished with it, and Data is left alone because it belongs to the caller.
void CloseDecoder(BassPluginDecoder* d) {
    if (!d)
        return;
    if (d->Decoder) {
        FLAC__stream_decoder_finish(d->Decoder);
        FLAC__stream_decoder_delete(d->Decoder);
    }
    if (d->File)
        std::fclose(d->File);
    delete d;
}

// Decodes the next frame into Pending; false at the end or on a hard error.
bool DecodeFrame(BassPluginDecoder* d) {
    // Loops because one process_single call may yield no samples, for example on a metadata block.
    // Pending is emptied first since OnWrite appends to it.
    while (d->Pending.size() == d->PendingOffset) {
        d->Pending.clear();
        d->PendingOffset = 0;
        if (d->Failed || !FLAC__stream_decoder_process_single(d->Decoder))
            return false;
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d->Decoder);
        // process_single also returns true once the stream has ended, so without this test the
        // loop would not stop.
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM && d->Pending.empty())
            return false;
        if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR)
            return false;
    }
    return true;
}

// Copies from Pending and refills it as needed, so a result below maxFrames means the end or an
// error. out needs room for maxFrames * Channels floats. With blocks of 1152 and maxFrames 4096,
// three blocks give 3456 frames, the fourth gives 640, and its other 512 wait for the next call.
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
    // Must come before the libFLAC seek, which itself passes the target block to OnWrite, starting
    // at the wanted sample.
    d->Pending.clear();
    d->PendingOffset = 0;
    // With 1000 frames, a seek to 1000 succeeds and the next read gives 0 frames, while a seek to
    // 999 leaves one to read.
    if (d->TotalFrames > 0 && static_cast<FLAC__uint64>(frame) >= d->TotalFrames) {
        // At the end: nothing more to read until the next seek.
        FLAC__stream_decoder_flush(d->Decoder);
        d->Failed = true;
        return 1;
    }
    d->Failed = false;
    if (FLAC__stream_decoder_seek_absolute(d->Decoder, static_cast<FLAC__uint64>(frame)))
        return 1;
    // After a failed seek libFLAC stays in its seek-error state until it is flushed or reset.
    FLAC__stream_decoder_flush(d->Decoder);
    return 0;
}

// Frames decoded from where the decoder stands to the end of the stream.
FLAC__uint64 CountToEnd(BassPluginDecoder* d) {
    std::vector<float> scratch(4096 * static_cast<std::size_t>(d->Channels));
    FLAC__uint64 frames = 0;
    for (int32_t n; (n = ReadFrames(d, scratch.data(), 4096)) > 0;)
        frames += static_cast<FLAC__uint64>(n);
    return frames;
}

// Back to the first audio frame after a count or a failed seek.
bool Restart(BassPluginDecoder* d) {
    d->Failed = false;
    d->Pending.clear();
    d->PendingOffset = 0;
    // The reset rewinds through OnSeek and forgets the metadata, so that is read again to leave
    // the decoder at the first audio frame.
    return FLAC__stream_decoder_reset(d->Decoder) &&
           FLAC__stream_decoder_process_until_end_of_metadata(d->Decoder);
}

// Reads size bytes at offset without moving the decoder's read position.
bool ReadAt(const BassPluginDecoder* d, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    if (offset + size > d->Size)
        return false;
    if (!d->File) {
        std::memcpy(out, d->Data + offset, size);
        return true;
    }
    const int fd = fileno(d->File);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint8_t Crc8(const std::uint8_t* p, std::size_t n) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
    static const auto Table = [] {
        std::array<std::uint16_t, 256> table{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i << 8;
            for (int b = 0; b < 8; ++b)
                crc = crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1;
            table[i] = static_cast<std::uint16_t>(crc);
        }
        return table;
    }();
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ Table[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// The first sample after the frame whose header starts at p (n bytes to the end of the
// data), when the header is sound and fits the stream; 0 otherwise.
FLAC__uint64 FrameEnd(const BassPluginDecoder* d, const std::uint8_t* p, std::size_t n) {
    if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8 || (p[3] & 0x01) != 0)
        return 0;
    const bool variable = (p[1] & 0x01) != 0;
    const unsigned blockCode = p[2] >> 4;
    const unsigned rateCode = p[2] & 0x0F;
    const unsigned channelCode = p[3] >> 4;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || ((p[3] >> 1) & 0x07) == 3)
        return 0;
    const unsigned channels = channelCode < 8 ? channelCode + 1 : 2;
    if (channels != d->Channels)
        return 0;
    // The frame or sample number, coded like UTF-8 in up to 7 bytes.
    std::size_t at = 4;
    FLAC__uint64 number = p[at];
    int more = 0;
    if ((number & 0x80) == 0)
        more = 0;
    else if ((number & 0xE0) == 0xC0)
        more = 1, number &= 0x1F;
    else if ((number & 0xF0) == 0xE0)
        more = 2, number &= 0x0F;
    else if ((number & 0xF8) == 0xF0)
        more = 3, number &= 0x07;
    else if ((number & 0xFC) == 0xF8)
        more = 4, number &= 0x03;
    else if ((number & 0xFE) == 0xFC)
        more = 5, number &= 0x01;
    else if (number == 0xFE && variable)
        more = 6, number = 0;
    else
        return 0;
    ++at;
    for (int i = 0; i < more; ++i, ++at) {
        if (at >= n || (p[at] & 0xC0) != 0x80)
            return 0;
        number = (number << 6) | (p[at] & 0x3F);
    }
    unsigned block = 0;
    if (blockCode == 1)
        block = 192;
    else if (blockCode <= 5)
        block = 576u << (blockCode - 2);
    else if (blockCode == 6)
        block = at < n ? p[at++] + 1u : 0;
    else if (blockCode == 7)
        block = at + 1 < n ? ((unsigned(p[at]) << 8) | p[at + 1]) + 1u : 0, at += 2;
    else
        block = 256u << (blockCode - 8);
    if (rateCode == 12)
        at += 1;
    else if (rateCode == 13 || rateCode == 14)
        at += 2;
    if (block == 0 || at >= n || Crc8(p, at) != p[at])
        return 0;
    if (variable)
        return number + block;
    // Fixed blocks: every frame but the last has the stream's block size.
    if (d->MinBlock != d->MaxBlock || d->MinBlock == 0 || block > d->MinBlock)
        return 0;
    return number * d->MinBlock + block;
}

// STREAMINFO's count checked against the stream's last frame, read from the end of the
// file: a frame whose header and whole-frame CRC are sound, that ends where the data ends
// (before an ID3v1 tag, if there is one) and whose last sample is the count's last. Reads
// one frame's bytes, where a seek to the last sample bisects the file decoding frames.
bool TailConfirms(const BassPluginDecoder* d, FLAC__uint64 audioStart, FLAC__uint64 total) {
    std::uint64_t end = d->Size;
    std::uint8_t tag[3] = {};
    if (end >= audioStart + 128 && ReadAt(d, end - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0)
        end -= 128;
    if (end <= audioStart)
        return false;
    const std::uint64_t largest = d->MaxFrameBytes ? d->MaxFrameBytes + 16ull : 64 * 1024ull;
    const std::size_t span =
        static_cast<std::size_t>(std::min<std::uint64_t>(largest, end - audioStart));
    std::vector<std::uint8_t> tail(span);
    if (span < 8 || !ReadAt(d, end - span, tail.data(), span))
        return false;
    const std::uint16_t stored = static_cast<std::uint16_t>((tail[span - 2] << 8) | tail[span - 1]);
    for (std::size_t at = span - 8;; --at) {
        if (tail[at] == 0xFF && (tail[at + 1] & 0xFE) == 0xF8 &&
            FrameEnd(d, tail.data() + at, span - at) == total &&
            Crc16(tail.data() + at, span - at - 2) == stored)
            return true;
        if (at == 0)
            return false;
    }
}

// The length is what plays. STREAMINFO's count is taken only when it is possible for the
// bytes after the metadata (every frame costs a few bytes even at best compression) and
// the stream really ends there: its last frame, read from the end of the file, is sound and
// ends on the count; failing that, the last sample it names decodes, and nothing after it.
// A damaged or truncated file is counted by decoding it once.
bool FixLength(BassPluginDecoder* d) {
    FLAC__uint64 audioStart = 0;
    if (!FLAC__stream_decoder_get_decode_position(d->Decoder, &audioStart))
        audioStart = 0;
    const FLAC__uint64 audioBytes = d->Size > audioStart ? d->Size - audioStart : 0;
    const FLAC__uint64 frameBytes = 8 + d->Channels; // header, subframe headers, CRC
    const FLAC__uint64 block = d->MaxBlock ? d->MaxBlock : 65535;
    const FLAC__uint64 possible = (audioBytes / frameBytes + 1) * block;
    FLAC__uint64 total = d->TotalFrames <= possible ? d->TotalFrames : 0;
    if (total > 0 && TailConfirms(d, audioStart, total))
        return true;
    if (total > 0) {
        if (FLAC__stream_decoder_seek_absolute(d->Decoder, total - 1)) {
            const FLAC__uint64 tail = CountToEnd(d);
            total = tail > 0 ? total - 1 + tail : 0;
        } else {
            total = 0;
        }
        if (!Restart(d))
            return false;
    }
    if (total == 0) {
        d->TotalFrames = 0; // no seek may stop at the wrong end while counting
        total = CountToEnd(d);
        if (!Restart(d))
            return false;
    }
    d->TotalFrames = total;
    return true;
}

// Takes ownership of d: on failure it is closed here, and the caller must not touch it again.
// *error then keeps the code the caller has set, BASS_PLUGIN_NOT_MINE.
BassPluginDecoder* OpenDecoder(BassPluginDecoder* d, BassPluginStreamInfo* info, int* error) {
    d->Decoder = FLAC__stream_decoder_new();
    if (!d->Decoder ||
        FLAC__stream_decoder_init_stream(d->Decoder, OnRead, OnSeek, OnTell, OnLength, OnEof,
                                         OnWrite, OnMetadata, OnError,
                                         d) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(d->Decoder) || !d->GotInfo ||
        d->Channels == 0 || d->Rate == 0 || !FixLength(d)) {
        CloseDecoder(d);
        return nullptr;
    }
    info->Rate = d->Rate;
    info->Channels = d->Channels;
    info->Frames = static_cast<int64_t>(d->TotalFrames);
    *error = 0;
    return d;
}

BassPluginDecoder* Open(const char* path, BassPluginStreamInfo* info, int* error) {
    *error = BASS_PLUGIN_NOT_MINE;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    struct stat st {};
    // The content check moves the file position, so the file is rewound before libFLAC reads it;
    // libFLAC skips a leading ID3v2 tag itself.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || !LooksLikeFlacFile(f) ||
        std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    auto* d = new (std::nothrow) BassPluginDecoder;
    if (!d) {
        std::fclose(f);
        return nullptr;
    }
    // From here the file belongs to d and CloseDecoder closes it; the exits above close it
    // themselves.
    d->File = f;
    d->Size = static_cast<std::uint64_t>(st.st_size);
    return OpenDecoder(d, info, error);
}

const BassPlugin Plugin = {
    BASS_PLUGIN_INTERFACE_VERSION, 1, Formats, Open, ReadFrames, SeekTo, CloseDecoder,
};

} // namespace

extern "C" BASS_PLUGIN_EXPORT const BassPlugin* BassPluginEntry(void) {
    return &Plugin;
}

BassPluginDecoder* BassFlacOpenMemory(const std::uint8_t* data, std::size_t size,
                                      BassPluginStreamInfo* info, int* error) {
    *error = BASS_PLUGIN_NOT_MINE;
    if (!LooksLikeFlacMemory(data, size))
        return nullptr;
    auto* d = new (std::nothrow) BassPluginDecoder;
    if (!d)
        return nullptr;
    // File stays null, and that is what makes the callbacks read from Data.
    d->Data = data;
    d->Size = size;
    return OpenDecoder(d, info, error);
}

int32_t BassFlacRead(BassPluginDecoder* decoder, float* out, int32_t maxFrames) {
    return ReadFrames(decoder, out, maxFrames);
}

int BassFlacSeek(BassPluginDecoder* decoder, int64_t frame) {
    return SeekTo(decoder, frame);
}

void BassFlacClose(BassPluginDecoder* decoder) {
    CloseDecoder(decoder);
}
