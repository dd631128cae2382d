// Which decoder reads a file, judged by its content.
#include "AvDecoder.h"
#include "Bass.h"
#include "FramedDecoder.h"
#include "LengthCache.h"
#include "Plugins.h"

#include <cstring>
#include <string>

namespace BassLayer {

namespace {

bool IsAsfHeader(const std::uint8_t* p) {
    static const std::uint8_t Guid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return std::memcmp(p, Guid, 16) == 0;
}

// The container of the file by its first bytes, when it is one FFmpeg demuxes for us.
bool ContainerOf(const std::uint8_t* head, int length, TContainer& container) {
    if (length < 16)
        return false;
    if ((std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
        container = TContainer::Wav;
    else if (std::memcmp(head, "FORM", 4) == 0 &&
             (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        container = TContainer::Aiff;
    else if (std::memcmp(head, "OggS", 4) == 0)
        container = TContainer::Ogg;
    else if (std::memcmp(head + 4, "ftyp", 4) == 0)
        container = TContainer::Mp4;
    else if (IsAsfHeader(head))
        container = TContainer::Asf;
    else
        return false;
    return true;
}

// A decoding-only stream's decoder for a file whose length the cache knows: the file is
// opened at the first Read or Seek, so a stream made to measure the file reads nothing
// of it but its stat.
class TDeferredDecoder : public TDecoder {
public:
    TDeferredDecoder(std::string path, const TCachedLength& length)
        : mPath(std::move(path)) {
        mRate = length.Rate;
        mChannels = length.Channels;
        mFrames = length.Frames;
    }
    int Read(float* out, int maxFrames) override {
        return Opened() ? mDecoder->Read(out, maxFrames) : 0;
    }
    bool Seek(std::int64_t frame) override { return Opened() && mDecoder->Seek(frame); }

private:
    bool Opened() {
        if (!mDecoder && !mFailed) {
            int error = 0;
            mDecoder = OpenDecoder(mPath, error);
            // A file changed meanwhile may no longer fit the stream's format.
            if (mDecoder && (mDecoder->Rate() != mRate || mDecoder->Channels() != mChannels))
                mDecoder.reset();
            if (mDecoder)
                mChannelMask = mDecoder->ChannelMask();
            mFailed = !mDecoder;
        }
        return mDecoder != nullptr;
    }

    std::string mPath;
    std::unique_ptr<TDecoder> mDecoder;
    bool mFailed = false;
};

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The length of a PCM WAV file from its header, as the demuxer gives it: the data chunk's
// whole frames, no more than the file holds. Reads the chunk headers only, where the
// demuxer reads 64 kB of audio besides. False for every other kind of WAV file (the
// demuxer measures those).
bool WavHeaderLength(TFileReader& reader, TCachedLength& length) {
    std::uint8_t riff[12];
    if (reader.Read(0, riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0;
    int rate = 0;
    int align = 0;
    bool pcm = false;
    for (std::int64_t pos = 12; pos + 8 <= reader.Size();) {
        std::uint8_t chunk[8];
        if (reader.Read(pos, chunk, 8) != 8)
            return false;
        const std::uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            std::uint8_t fmt[40] = {};
            if (size < 16 || pcm ||
                reader.Read(pos + 8, fmt, static_cast<int>(std::min<std::uint32_t>(size, 40))) < 16)
                return false;
            int tag = Le16(fmt);
            if (tag == 0xFFFE && size >= 40)
                tag = Le16(fmt + 24); // the sub-format of WAVE_FORMAT_EXTENSIBLE
            channels = Le16(fmt + 2);
            rate = static_cast<int>(Le32(fmt + 4));
            align = Le16(fmt + 12);
            const int bits = Le16(fmt + 14);
            const bool integer = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool floating = tag == 3 && (bits == 32 || bits == 64);
            pcm = (integer || floating) && channels > 0 && align == channels * bits / 8 &&
                  PlayableFormat(rate, channels);
            if (!pcm)
                return false;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A size of 0 or all bits set means "up to the end": the demuxer decides.
            if (!pcm || size == 0 || size == 0xFFFFFFFFu)
                return false;
            const std::int64_t start = pos + 8;
            const std::int64_t bytes = std::min<std::int64_t>(size, reader.Size() - start);
            length = TCachedLength{bytes / align, rate, channels, false};
            return true;
        }
        pos += 8 + std::int64_t(size) + (size & 1);
    }
    return false;
}

// The core formats by content, from a file or from memory. known: the length measured
// before (files only), so nothing is measured again. decodeOnly: a stream that may only
// be measured; a length its header states then opens nothing more of the file.
std::unique_ptr<TDecoder> OpenCoreDecoder(const TSource& source, const TCachedLength* known,
                                          bool decodeOnly, int& error, bool& tryPlugins) {
    tryPlugins = true;
    auto reader = std::make_unique<TFileReader>();
    if (!reader->Open(source)) {
        error = BASS_ERROR_FILEOPEN;
        tryPlugins = false;
        return nullptr;
    }
    std::uint8_t head[16] = {};
    const int headLength = reader->Read(0, head, sizeof head);
    TContainer container{};
    error = BASS_ERROR_FILEFORM;
    if (ContainerOf(head, headLength, container)) {
        TCachedLength header;
        if (decodeOnly && !known && !source.InMemory && container == TContainer::Wav &&
            WavHeaderLength(*reader, header))
            return std::make_unique<TDeferredDecoder>(source.Path, header);
        reader.reset();
        auto decoder =
            TAvDecoder::Create(source, container, known ? *known : TCachedLength{}, error);
        if (!decoder && error == BASS_ERROR_CODEC)
            tryPlugins = false;
        return decoder;
    }
    const std::int64_t start = SkipId3v2(*reader);
    std::uint8_t magic[4] = {};
    if (reader->Read(start, magic, 4) == 4 && std::memcmp(magic, "fLaC", 4) == 0)
        return nullptr;
    std::shared_ptr<const TFrameScan> scan = ScanFrames(*reader, start, known ? known->Frames : -1);
    if (!scan)
        return nullptr;
    // The cache has the decoder's frames; HE-AAC decodes at a multiple of the header's rate.
    const int rate = scan->First.Rate;
    if (known && known->Frames >= 0 && known->Rate != rate && rate > 0 && known->Rate % rate == 0) {
        auto scaled = std::make_shared<TFrameScan>(*scan);
        scaled->TotalFrames = known->Frames / (known->Rate / rate);
        scan = std::move(scaled);
    }
    tryPlugins = false;
    auto decoder = TFramedDecoder::Create(std::move(reader), std::move(scan));
    if (!decoder)
        error = BASS_ERROR_CODEC;
    return decoder;
}

} // namespace

std::unique_ptr<TDecoder> OpenDecoder(const std::string& utf8Path, int& error, bool decodeOnly) {
    TFileStamp stamp;
    if (!ReadFileStamp(utf8Path, stamp)) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    TCachedLength cached;
    // A plug-in's file is known only while a plug-in is loaded that may read it.
    const bool known =
        LookupLength(utf8Path, stamp, cached) && (!cached.Plugin || !PluginLibraries().empty());
    if (known && decodeOnly)
        return std::make_unique<TDeferredDecoder>(utf8Path, cached);
    bool tryPlugins = true;
    std::unique_ptr<TDecoder> decoder;
    if (!known || !cached.Plugin)
        decoder = OpenCoreDecoder(TSource::File(utf8Path), known ? &cached : nullptr, decodeOnly,
                                  error, tryPlugins);
    bool plugin = false;
    if (!decoder && tryPlugins) {
        decoder = OpenPluginDecoder(utf8Path, error);
        plugin = true;
    }
    if (decoder && !known)
        StoreLength(utf8Path, stamp,
                    TCachedLength{decoder->Frames(), decoder->Rate(), decoder->Channels(), plugin});
    return decoder;
}

std::unique_ptr<TDecoder> OpenMemoryDecoder(const std::uint8_t* data, std::size_t size,
                                            int& error) {
    bool tryPlugins = false;
    return OpenCoreDecoder(TSource::Memory(data, size), nullptr, false, error, tryPlugins);
}

} // namespace BassLayer
