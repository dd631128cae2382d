// Which decoder reads a file, judged by its content.
#include "AvDecoder.h"
#include "Bass.h"
#include "FramedDecoder.h"
#include "LengthCache.h"
#include "Plugins.h"

#include <cstring>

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

// The core formats by content, from a file or from memory. Files go through the length
// cache (stamp set); memory has no plug-ins and no cache.
std::unique_ptr<TDecoder> OpenCoreDecoder(const TSource& source, const TFileStamp* stamp,
                                          int& error, bool& tryPlugins) {
    tryPlugins = true;
    auto reader = std::make_unique<TFileReader>();
    if (!reader->Open(source)) {
        error = BASS_ERROR_FILEOPEN;
        tryPlugins = false;
        return nullptr;
    }
    TCachedLength cached;
    const bool known = stamp && LookupLength(source.Path, *stamp, cached);
    const auto store = [&](const TCachedLength& value) {
        if (stamp)
            StoreLength(source.Path, *stamp, value);
    };

    std::uint8_t head[16] = {};
    const int headLength = reader->Read(0, head, sizeof head);
    TContainer container{};
    error = BASS_ERROR_FILEFORM;
    if (ContainerOf(head, headLength, container)) {
        auto decoder =
            TAvDecoder::Create(source, container, known ? cached : TCachedLength{}, error);
        if (decoder) {
            if (!known)
                store(TCachedLength{decoder->Frames(), nullptr});
            return decoder;
        }
        if (error == BASS_ERROR_CODEC)
            tryPlugins = false;
        return nullptr;
    }
    const std::int64_t start = SkipId3v2(*reader);
    std::uint8_t magic[4] = {};
    const bool flac = reader->Read(start, magic, 4) == 4 && std::memcmp(magic, "fLaC", 4) == 0;
    std::shared_ptr<const TFrameScan> scan = known ? cached.Scan : nullptr;
    if (!scan && !flac) {
        scan = ScanFrames(*reader, start);
        if (scan)
            store(TCachedLength{scan->TotalFrames, scan});
    }
    if (!scan)
        return nullptr;
    tryPlugins = false;
    auto decoder = TFramedDecoder::Create(std::move(reader), scan);
    if (!decoder)
        error = BASS_ERROR_CODEC;
    return decoder;
}

} // namespace

std::unique_ptr<TDecoder> OpenDecoder(const std::string& utf8Path, int& error) {
    TFileStamp stamp;
    if (!FileStamp(utf8Path, stamp.Size, stamp.ModifiedNs)) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    bool tryPlugins = true;
    auto decoder = OpenCoreDecoder(TSource::File(utf8Path), &stamp, error, tryPlugins);
    if (decoder || !tryPlugins)
        return decoder;
    return OpenPluginDecoder(utf8Path, error);
}

std::unique_ptr<TDecoder> OpenMemoryDecoder(const std::uint8_t* data, std::size_t size,
                                            int& error) {
    bool tryPlugins = false;
    return OpenCoreDecoder(TSource::Memory(data, size), nullptr, error, tryPlugins);
}

} // namespace BassLayer
