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

} // namespace

std::unique_ptr<TDecoder> OpenDecoder(const std::string& utf8Path, int& error) {
    TFileStamp stamp;
    auto reader = std::make_unique<TFileReader>();
    if (!FileStamp(utf8Path, stamp.Size, stamp.ModifiedNs) || !reader->Open(utf8Path)) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    TCachedLength cached;
    const bool known = LookupLength(utf8Path, stamp, cached);

    std::uint8_t head[16] = {};
    const int headLength = reader->Read(0, head, sizeof head);
    TContainer container{};
    if (ContainerOf(head, headLength, container)) {
        auto decoder =
            TAvDecoder::Create(utf8Path, container, known ? cached : TCachedLength{}, error);
        if (decoder) {
            if (!known)
                StoreLength(utf8Path, stamp, TCachedLength{decoder->Frames(), nullptr});
            return decoder;
        }
        if (error == BASS_ERROR_CODEC)
            return nullptr;
    } else {
        const std::int64_t start = SkipId3v2(*reader);
        std::uint8_t magic[4] = {};
        const bool flac = reader->Read(start, magic, 4) == 4 && std::memcmp(magic, "fLaC", 4) == 0;
        std::shared_ptr<const TFrameScan> scan = known ? cached.Scan : nullptr;
        if (!scan && !flac) {
            scan = ScanFrames(*reader, start);
            if (scan)
                StoreLength(utf8Path, stamp, TCachedLength{scan->TotalFrames, scan});
        }
        if (scan) {
            auto decoder = TFramedDecoder::Create(std::move(reader), scan);
            if (decoder)
                return decoder;
            error = BASS_ERROR_CODEC;
            return nullptr;
        }
    }
    return OpenPluginDecoder(utf8Path, error);
}

} // namespace BassLayer
