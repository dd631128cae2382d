#pragma once

// A stream's channels as the two of the output.

#include "Bass.h"

#include <cstdint>
#include <vector>

namespace BassLayer {

// Mono goes to both sides as it is; stereo stays. More than two channels are mixed down
// with libswresample's standard matrix (centre and surrounds at -3 dB, LFE left out), not
// normalised: a sum that would clip is turned down where it would, by a gain that follows
// the peak at once and comes back within about 50 ms. One thread at a time.
class TStereoMix {
public:
    // mask: FFmpeg's channel mask of the channels; 0 when unknown, and then the usual
    // layout of that many channels (three: left, right, centre).
    TStereoMix(int channels, std::uint64_t mask, int rate);
    // Mixes frames frames of interleaved samples of the channels into out (stereo).
    void Mix(const float* in, int frames, float* out);

private:
    int mChannels;
    float mRelease;
    float mGain = 1.0f;
    std::vector<float> mLeft;
    std::vector<float> mRight;
};

// The channel mask of a stream's file; 0 when unknown. Any thread.
std::uint64_t StreamChannelMask(DWORD handle);

} // namespace BassLayer
