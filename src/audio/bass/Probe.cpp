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

// The core formats by content, from a file or from memory. known: the length measured
// before (files only), so nothing is measured again.
std::unique_ptr<TDecoder> OpenCoreDecoder(const TSource& source, const TCachedLength* known,
                                          int& error, bool& tryPlugins) {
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
            mFailed = !mDecoder;
        }
        return mDecoder != nullptr;
    }

    std::string mPath;
    std::unique_ptr<TDecoder> mDecoder;
    bool mFailed = false;
};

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
        decoder =
            OpenCoreDecoder(TSource::File(utf8Path), known ? &cached : nullptr, error, tryPlugins);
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
    return OpenCoreDecoder(TSource::Memory(data, size), nullptr, error, tryPlugins);
}

} // namespace BassLayer
