// The audio layer's readers on any bytes, from memory: the container headers (WAV, AIFF,
// Ogg, MP4, ASF with its WMA superframe walk), the MPEG and ADTS frame walk, and the FLAC
// plug-in's metadata and length checks. Whatever opens reports a format the layer can
// mix, decodes within its buffers, answers a length no more than ten times what it
// decodes, seeks, and ends.
#include "BassFlac.h"
#include "Decoder.h"
#include "FuzzCheck.h"

#include <cstdint>
#include <vector>

namespace {

// Frames of one read.
constexpr int ReadFrames = 1024;

// A length may exceed what a decode yields only by a little: the silence a decoder adds
// to reach a container's exact end, and a tenfold margin on top of it. More than that
// is a header's claim that nobody checked.
constexpr std::int64_t LengthSlack = 16384;
// Decoding stops here: inputs this size never hold more, and a claim is checked below it.
constexpr std::int64_t MaxDecodedFrames = std::int64_t(1) << 24;

bool LengthFits(std::int64_t length, std::int64_t decoded) {
    return decoded >= MaxDecodedFrames || length <= 10 * decoded + LengthSlack;
}

void Exercise(BassLayer::TDecoder& decoder) {
    FUZZ_CHECK(BassLayer::PlayableFormat(decoder.Rate(), decoder.Channels()));
    FUZZ_CHECK(decoder.Frames() >= -1);
    // A guard after the buffer catches a decoder writing more than it was asked for.
    const std::size_t samples = static_cast<std::size_t>(ReadFrames) * decoder.Channels();
    std::vector<float> buffer(samples + 1, 0.0f);
    buffer[samples] = 42.0f;
    std::int64_t decoded = 0;
    while (decoded < MaxDecodedFrames) {
        const int n = decoder.Read(buffer.data(), ReadFrames);
        FUZZ_CHECK(n >= 0 && n <= ReadFrames);
        FUZZ_CHECK(buffer[samples] == 42.0f);
        if (n == 0)
            break;
        decoded += n;
    }
    FUZZ_CHECK(LengthFits(decoder.Frames(), decoded));
    if (decoder.Frames() > 0 && decoder.Seek(decoder.Frames() / 2)) {
        const int n = decoder.Read(buffer.data(), ReadFrames);
        FUZZ_CHECK(n >= 0 && n <= ReadFrames);
    }
}

void ExerciseFlac(const uint8_t* data, size_t size) {
    BassPluginStreamInfo info{};
    int error = 0;
    BassPluginDecoder* decoder = BassFlacOpenMemory(data, size, &info, &error);
    if (!decoder) {
        FUZZ_CHECK(error != 0);
        return;
    }
    FUZZ_CHECK(info.Rate > 0 && info.Channels >= 1 && info.Channels <= 8 && info.Frames >= 0);
    const std::size_t samples = static_cast<std::size_t>(ReadFrames) * info.Channels;
    std::vector<float> buffer(samples + 1, 0.0f);
    buffer[samples] = 42.0f;
    std::int64_t decoded = 0;
    while (decoded < MaxDecodedFrames) {
        const int32_t n = BassFlacRead(decoder, buffer.data(), ReadFrames);
        FUZZ_CHECK(n >= 0 && n <= ReadFrames);
        FUZZ_CHECK(buffer[samples] == 42.0f);
        if (n == 0)
            break;
        decoded += n;
    }
    FUZZ_CHECK(LengthFits(info.Frames, decoded));
    if (info.Frames > 0)
        BassFlacSeek(decoder, info.Frames / 2);
    BassFlacClose(decoder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int error = 0;
    if (auto decoder = BassLayer::OpenMemoryDecoder(data, size, error))
        Exercise(*decoder);
    else
        FUZZ_CHECK(error != 0);
    ExerciseFlac(data, size);
    return 0;
}
