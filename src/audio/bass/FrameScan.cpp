/*
 * Finds and measures a stream of MPEG audio or ADTS frames from headers alone. The parsers turn
 * header bytes into a length and a signature; adding the length gives the next header's place, and
 * the signature tells whether it belongs to the same stream. FindFirstFrame locks on to a stream,
 * NextFrame steps through it and resyncs after damage, and ScanFrames combines both with a
 * Xing/Info or VBRI frame into a TFrameScan. Each Peek can overwrite the bytes of the one before,
 * so values are parsed out before the next read.
 */
#include "FrameScan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace BassLayer {

namespace {

// Kilobits per second by [lsf][layer - 1][index].
constexpr int MpegBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

// Rates of MPEG-1; ParseMpegHeader halves them for MPEG-2 and quarters them for MPEG-2.5, so 44100
// becomes 22050 or 11025.
constexpr int MpegRates[3] = {44100, 48000, 32000};

constexpr int AdtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};

// The decoder's own delay, added by convention to the encoder delay the LAME tag gives.
constexpr int MpegDecoderDelay = 528 + 1;

// How far a resync or the search for the first frame may look.
constexpr int ResyncWindow = 64 * 1024;
constexpr int FirstFrameWindow = 256 * 1024;

constexpr int MaxHeaderBytes = 10;

bool ParseAt(TFileReader& reader, std::int64_t offset, TFrameKind kind, TFrameHeader& header) {
    int avail = 0;
    const std::uint8_t* p = reader.Peek(offset, MaxHeaderBytes, avail);
    // ParseAdtsHeader reads up to p[6], so seven bytes are the least both parsers can work on; a
    // shorter rest of the file counts as no header.
    if (!p || avail < 7)
        return false;
    return kind == TFrameKind::Mpeg ? ParseMpegHeader(p, header) : ParseAdtsHeader(p, header);
}

bool IsTrailerTag(TFileReader& reader, std::int64_t offset) {
    int avail = 0;
    const std::uint8_t* p = reader.Peek(offset, 8, avail);
    // Nothing left to read counts as a trailer too, which makes NextFrame stop without a resync.
    if (!p)
        return true;
    return (avail >= 3 && std::memcmp(p, "TAG", 3) == 0) ||
           (avail >= 8 && std::memcmp(p, "APETAGEX", 8) == 0) ||
           (avail >= 3 && std::memcmp(p, "ID3", 3) == 0);
}

// True when a frame of the stream (or the end of the file) follows at offset.
bool FollowedByFrame(TFileReader& reader, std::int64_t offset, std::uint32_t sig, TFrameKind kind) {
    // Only a frame that ends exactly at the end of the file passes without a successor.
    if (offset == reader.Size())
        return true;
    TFrameHeader next;
    return ParseAt(reader, offset, kind, next) && next.Signature == sig &&
           offset + next.Length <= reader.Size();
}

std::uint32_t ReadBe32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) |
           p[0];
}

// What a Xing/Info or VBRI frame declares.
struct TInfoFrame {
    // The Xing/Info count leaves out the information frame itself, while Bytes includes it;
    // CountAgrees allows for that difference.
    std::int64_t Frames = 0; // audio frames after it; 0 when not given
    std::int64_t Bytes = -1; // of the stream, this frame included; -1 when not given
    int Delay = 0;
    int Padding = 0;
    bool HasDelays = false;
    bool Xing = false; // a Xing/Info frame (whether a VBRI count holds itself is not known)
};

// Reads a Xing/Info or VBRI frame. True when the frame is such an information frame
// (it carries no audio).
bool ReadInfoFrame(TFileReader& reader, std::int64_t offset, const TFrameHeader& h,
                   TInfoFrame& info) {
    if (h.Kind != TFrameKind::Mpeg || h.Layer != 3)
        return false;
    int avail = 0;
    const std::uint8_t* p = reader.Peek(offset, h.Length, avail);
    if (!p || avail < h.Length)
        return false;
    // The Xing/Info tag sits behind the 4-byte header and the side information, whose size depends
    // on version and channels: offset 36 for MPEG-1 stereo, 21 for MPEG-1 mono.
    const int sideInfo = h.Lsf ? (h.Channels == 1 ? 9 : 17) : (h.Channels == 1 ? 17 : 32);
    int pos = 4 + sideInfo;
    if (pos + 8 <= h.Length &&
        (std::memcmp(p + pos, "Xing", 4) == 0 || std::memcmp(p + pos, "Info", 4) == 0)) {
        const std::uint32_t flags = ReadBe32(p + pos + 4);
        info.Xing = true;
        pos += 8;
        // The fields follow each other without gaps and are present only when their flag is set,
        // so pos may move only for those. When the frame is too short for a field it is still an
        // information frame, and the field keeps its "not given" value.
        if (flags & 1) {
            if (pos + 4 > h.Length)
                return true;
            info.Frames = ReadBe32(p + pos);
            pos += 4;
        }
        if (flags & 2) {
            if (pos + 4 > h.Length)
                return true;
            info.Bytes = ReadBe32(p + pos);
            pos += 4;
        }
        if (flags & 4)
            pos += 100;
        if (flags & 8)
            pos += 4;
        if (pos + 24 <= h.Length) {
            const std::uint8_t* tag = p + pos;
            if (std::memcmp(tag, "LAME", 4) == 0 || std::memcmp(tag, "Lavf", 4) == 0 ||
                std::memcmp(tag, "Lavc", 4) == 0) {
                // Three bytes hold two 12-bit numbers, delay first. The bytes 24 04 80 (hex) give
                // v = 0x240480, so a delay of 0x240 = 576 and a padding of 0x480 = 1152 samples.
                const std::uint32_t v =
                    (std::uint32_t(tag[21]) << 16) | (std::uint32_t(tag[22]) << 8) | tag[23];
                info.Delay = static_cast<int>(v >> 12);
                info.Padding = static_cast<int>(v & 0xFFF);
                info.HasDelays = true;
            }
        }
        return true;
    }
    // Unlike the Xing/Info tag, VBRI stands at offset 36 whatever the channel count. The last
    // field read ends 18 bytes into it, hence the length test.
    if (36 + 18 <= h.Length && std::memcmp(p + 36, "VBRI", 4) == 0) {
        info.Bytes = ReadBe32(p + 36 + 10);
        info.Frames = ReadBe32(p + 36 + 14);
        return true;
    }
    return false;
}

int MpegFrameLength(int layer, bool lsf, int rate, int bitrate, int padding) {
    if (layer == 1)
        return (12 * bitrate / rate + padding) * 4;
    if (layer == 2 || !lsf)
        return 144 * bitrate / rate + padding;
    return 72 * bitrate / rate + padding;
}

// The shortest and longest frame a stream of h's kind may have.
int MinFrameLength(const TFrameHeader& h) {
    return MpegFrameLength(h.Layer, h.Lsf, h.Rate,
                           MpegBitrates[h.Lsf ? 1 : 0][h.Layer - 1][1] * 1000, 0);
}
int MaxFrameLength(const TFrameHeader& h) {
    return MpegFrameLength(h.Layer, h.Lsf, h.Rate,
                           MpegBitrates[h.Lsf ? 1 : 0][h.Layer - 1][14] * 1000, 1);
}

// Where the stream's bytes end: before an ID3v1 tag and an APEv2 tag at the end.
std::int64_t AudioEnd(TFileReader& reader) {
    std::int64_t end = reader.Size();
    std::uint8_t tag[32];
    // An ID3v1 tag fills the last 128 bytes and an APEv2 tag comes before it, so it has to be cut
    // off first for the APE footer to be found at end - 32.
    if (end >= 128 && reader.Read(end - 128, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0)
        end -= 128;
    if (end >= 32 && reader.Read(end - 32, tag, 32) == 32 && std::memcmp(tag, "APETAGEX", 8) == 0) {
        // The size in the APE footer covers the items and the footer but not the optional header,
        // which flag bit 31 announces and which adds 32 bytes. A size beyond the bytes at hand is
        // ignored.
        const std::int64_t size =
            std::int64_t(ReadLe32(tag + 12)) + ((ReadLe32(tag + 20) & 0x80000000u) ? 32 : 0);
        if (size <= end)
            end -= size;
    }
    return end;
}

// Whether the count of the Xing/Info frame at infoAt can stand for a walk: it is
// possible for the bytes it declares, those bytes reach the end of the file's audio
// (within a frame), and a frame of the stream ends exactly there. A file cut short or
// with data appended fails this and is walked.
bool CountAgrees(TFileReader& reader, std::int64_t infoAt, const TFrameHeader& h,
                 const TInfoFrame& info) {
    if (!info.Xing || info.Frames <= 0 || info.Bytes <= 0)
        return false;
    const std::int64_t shortest = MinFrameLength(h);
    const std::int64_t longest = MaxFrameLength(h);
    // The upper bound has one frame more because Bytes includes the information frame. For 1000
    // frames of MPEG-1 layer III at 44100 Hz, Bytes must lie between 104000 and 1001 * 1045 =
    // 1046045.
    if (info.Frames * shortest > info.Bytes || info.Bytes > (info.Frames + 1) * longest)
        return false;
    const std::int64_t end = AudioEnd(reader);
    if (std::abs(infoAt + info.Bytes - end) > longest)
        return false;
    // Two longest frames and a header are enough to hold the start of the last frame. The window
    // begins no earlier than the first byte after the information frame, so that frame cannot pass
    // for the last one.
    const std::int64_t from = std::max(infoAt + h.Length, end - 2 * longest - 4);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::max<std::int64_t>(0, end - from)));
    if (tail.size() < 4 || reader.Read(from, tail.data(), static_cast<int>(tail.size())) !=
                               static_cast<int>(tail.size()))
        return false;
    // Goes backwards from the last place a 4-byte header fits. The index is unsigned, so zero is
    // tested inside the loop, before the decrement could wrap it around.
    for (std::size_t i = tail.size() - 4;; --i) {
        TFrameHeader last;
        // Audio data can look like a header by chance; the signature and a length that lands
        // exactly on end make a false match unlikely.
        if (ParseMpegHeader(tail.data() + i, last) && last.Signature == h.Signature &&
            from + static_cast<std::int64_t>(i) + last.Length == end)
            return true;
        if (i == 0)
            return false;
    }
}

} // namespace

bool ParseMpegHeader(const std::uint8_t* p, TFrameHeader& header) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (p[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layerBits = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Index 0 (free format) gives no bitrate to compute a length from, and index 15 would read
    // past the 15 entries of a table row. Layer bits 0 are what ADTS uses, so one header cannot
    // match both parsers.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    const bool lsf = versionBits != 3;
    const int layer = 4 - layerBits;
    int rate = MpegRates[rateIndex];
    if (versionBits == 2)
        rate /= 2;
    else if (versionBits == 0)
        rate /= 4;
    const int bitrate = MpegBitrates[lsf ? 1 : 0][layer - 1][bitrateIndex] * 1000;
    const int padding = (p[2] >> 1) & 1;
    const int length = MpegFrameLength(layer, lsf, rate, bitrate, padding);
    const int samples = layer == 1 ? 384 : (layer == 2 || !lsf ? 1152 : 576);
    header.Kind = TFrameKind::Mpeg;
    header.Layer = layer;
    header.Lsf = lsf;
    header.Rate = rate;
    header.Channels = (p[3] >> 6) == 3 ? 1 : 2;
    header.Length = length;
    header.Samples = samples;
    // Keeps the sync, version, layer and sample rate bits. Protection, bitrate, padding and
    // channel mode are masked out, as they may change from frame to frame; a variable bitrate
    // stream would otherwise break off at its first change.
    header.Signature = ReadBe32(p) & 0xFFFE0C00u;
    return length > 4;
}

bool ParseAdtsHeader(const std::uint8_t* p, TFrameHeader& header) {
    // The mask checks the 12 sync bits and the two layer bits, which must be zero, and ignores the
    // MPEG version and protection bits.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    const int rateIndex = (p[2] >> 2) & 0xF;
    if (rateIndex >= 13)
        return false;
    const int channelConfig = ((p[2] & 1) << 2) | (p[3] >> 6);
    // The 13-bit length includes the header. With the low bits of p[3] zero, p[4] = 0x2E and p[5]
    // = 0x7F it is 46 * 8 + 3 = 371 bytes.
    const int length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    // A clear protection bit means that a 2-byte checksum follows the 7-byte header. A frame with
    // nothing behind its header is refused.
    const int headerLength = (p[1] & 1) ? 7 : 9;
    if (length <= headerLength)
        return false;
    header.Kind = TFrameKind::Adts;
    header.Layer = 0;
    header.Lsf = false;
    header.Rate = AdtsRates[rateIndex];
    // Configuration 7 stands for eight channels. Configuration 0 leaves Channels at 0, which
    // TFramedDecoder::Create refuses.
    header.Channels = channelConfig == 7 ? 8 : channelConfig;
    header.Length = length;
    header.Samples = 1024 * ((p[6] & 3) + 1);
    // Leaves out the version, protection and private bits; profile, sample rate and channel
    // configuration must stay the same.
    header.Signature = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1] & 0xF6) << 16) |
                       (std::uint32_t(p[2] & 0xFD) << 8) | (p[3] & 0xC0);
    return true;
}

std::int64_t SkipId3v2(TFileReader& reader) {
    std::int64_t offset = 0;
    // Tags may follow one another, so the loop goes on until no further one starts. Each round
    // moves on by at least 10 bytes.
    for (;;) {
        int avail = 0;
        const std::uint8_t* p = reader.Peek(offset, 10, avail);
        if (!p || avail < 10 || std::memcmp(p, "ID3", 3) != 0)
            return offset;
        if ((p[6] | p[7] | p[8] | p[9]) & 0x80)
            return offset;
        // Each size byte carries 7 bits: 00 00 02 01 is 2 * 128 + 1 = 257 bytes. With the 10-byte
        // header the tag takes 267, or 277 when the footer flag is set.
        const std::int64_t size = (std::int64_t(p[6]) << 21) | (std::int64_t(p[7]) << 14) |
                                  (std::int64_t(p[8]) << 7) | p[9];
        offset += 10 + size + ((p[5] & 0x10) ? 10 : 0);
    }
}

bool FindFirstFrame(TFileReader& reader, std::int64_t offset, TFrameHeader& header,
                    std::int64_t& at) {
    const std::int64_t limit = std::min(reader.Size(), offset + FirstFrameWindow);
    // Tries every byte, since junk may precede the stream. Only the start of the first frame is
    // bound to the window; the frames that confirm it may lie beyond.
    for (std::int64_t pos = offset; pos + 7 <= limit; ++pos) {
        for (TFrameKind kind : {TFrameKind::Mpeg, TFrameKind::Adts}) {
            TFrameHeader h;
            if (!ParseAt(reader, pos, kind, h) || pos + h.Length > reader.Size())
                continue;
            const std::int64_t second = pos + h.Length;
            if (!FollowedByFrame(reader, second, h.Signature, kind))
                continue;
            // A stream of one or two frames that ends with the file is accepted as it is;
            // otherwise a third frame must confirm it. The result for h2 needs no test, because
            // FollowedByFrame has just parsed the same header.
            if (second < reader.Size()) {
                TFrameHeader h2;
                ParseAt(reader, second, kind, h2);
                if (!FollowedByFrame(reader, second + h2.Length, h.Signature, kind))
                    continue;
            }
            header = h;
            at = pos;
            return true;
        }
    }
    return false;
}

bool NextFrame(TFileReader& reader, std::int64_t offset, std::uint32_t sig, TFrameKind kind,
               TFrameHeader& header, std::int64_t& at) {
    if (offset >= reader.Size())
        return false;
    // The usual case on undamaged data. A frame that runs past the end of the file is not accepted
    // here.
    if (ParseAt(reader, offset, kind, header) && header.Signature == sig &&
        offset + header.Length <= reader.Size()) {
        at = offset;
        return true;
    }
    // Without this stop the resync would search the tag's own bytes for something that looks like
    // a frame.
    if (IsTrailerTag(reader, offset))
        return false;
    // Damaged data: look for the next frame that is followed by another one.
    const std::int64_t limit = std::min(reader.Size(), offset + ResyncWindow);
    // Starts one byte on, as offset itself has just failed. After damage a matching header alone
    // is not enough: another frame or the end of the file must follow it.
    for (std::int64_t pos = offset + 1; pos + 7 <= limit; ++pos) {
        TFrameHeader h;
        const bool parsed = ParseAt(reader, pos, kind, h);
        if (parsed && h.Signature == sig && pos + h.Length <= reader.Size() &&
            FollowedByFrame(reader, pos + h.Length, sig, kind)) {
            header = h;
            at = pos;
            return true;
        }
    }
    return false;
}

std::shared_ptr<const TFrameScan> ScanFrames(TFileReader& reader, std::int64_t offset,
                                             std::int64_t knownFrames) {
    TFrameHeader first;
    std::int64_t at = 0;
    if (!FindFirstFrame(reader, offset, first, at))
        return nullptr;
    auto scan = std::make_shared<TFrameScan>();
    TInfoFrame info;
    const std::int64_t infoAt = at;
    const TFrameHeader infoHeader = first;
    const bool hasInfo = ReadInfoFrame(reader, at, first, info);
    if (hasInfo) {
        TFrameHeader next;
        std::int64_t nextAt = 0;
        // The information frame carries no audio, so numbering starts at the frame after it. A
        // file with nothing behind it holds no stream.
        if (!NextFrame(reader, at + first.Length, first.Signature, first.Kind, next, nextAt))
            return nullptr;
        first = next;
        at = nextAt;
    }
    scan->First = first;
    scan->FirstOffset = at;
    scan->Index.push_back(at);
    // Set before the return for knownFrames, so a length measured earlier still gets its delay
    // trimmed. A tag delay of 576 gives 576 + 529 = 1105 frames to skip.
    if (info.HasDelays)
        scan->StartSkip = info.Delay + MpegDecoderDelay;
    if (knownFrames >= 0) {
        scan->TotalFrames = knownFrames;
        return scan;
    }
    std::int64_t samples = 0;
    if (hasInfo && CountAgrees(reader, infoAt, infoHeader, info)) {
        // Version and layer are part of the signature, so every frame of the stream decodes to the
        // same number of samples.
        samples = info.Frames * first.Samples;
    } else {
        // The walk enters the first frame again as count 0, so the entry made above has to go or
        // each later slot would be one off.
        scan->Index.clear();
        scan->Walked = true;
        std::int64_t count = 0;
        TFrameHeader h = first;
        std::int64_t pos = at;
        for (;;) {
            if (count % TFrameScan::IndexStep == 0)
                scan->Index.push_back(pos);
            ++count;
            samples += h.Samples;
            // The offset is passed by value and so computed from the old h and pos before
            // NextFrame overwrites both.
            if (!NextFrame(reader, pos + h.Length, first.Signature, first.Kind, h, pos))
                break;
        }
    }
    // Padding is counted from the encoder's end, which the decoder's delay moves back by 529. For
    // 100 frames of 1152 with delay 576 and padding 1152, end is 115200 - 1152 + 529 = 114577, and
    // minus the skip of 1105 that leaves 113472. With a padding below 529 the minimum holds end at
    // the samples that exist.
    std::int64_t end = samples;
    if (info.HasDelays && info.Frames > 0)
        end = std::min(end, info.Frames * first.Samples - info.Padding + MpegDecoderDelay);
    scan->TotalFrames = std::max<std::int64_t>(0, end - scan->StartSkip);
    return scan;
}

} // namespace BassLayer
