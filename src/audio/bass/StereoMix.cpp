/*
 * Turns interleaved audio into stereo. The constructor works out a left and a right weight per
 * channel; Mix sums each frame with them and scales both sides by one shared gain, which keeps the
 * balance. That gain carries over between calls, so a stream's blocks must come in order.
 */
#include "StereoMix.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace BassLayer {

// The gain recovers with a 10 ms time constant: at 48000 Hz, about 1/480 of the gap to 1 per
// frame.
TStereoMix::TStereoMix(int channels, std::uint64_t mask, int rate)
    : mChannels(channels)
    , mRelease(static_cast<float>(1.0 - std::exp(-1.0 / (0.010 * std::max(rate, 1))))) {
    if (channels <= 2)
        return;
    mLeft.assign(static_cast<std::size_t>(channels), 0.0f);
    mRight.assign(static_cast<std::size_t>(channels), 0.0f);
    AVChannelLayout in{};
    // A mask naming more or fewer speakers than there are channels would misalign the weights.
    if (mask != 0 && std::popcount(mask) == channels)
        av_channel_layout_from_mask(&in, mask);
    else if (channels == 3)
        in = AV_CHANNEL_LAYOUT_SURROUND; // not FFmpeg's 2.1: a third channel unnamed is heard
    else
        av_channel_layout_default(&in, channels);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    std::vector<double> matrix(2 * static_cast<std::size_t>(channels), 0.0);
    // INT_MAX keeps FFmpeg from scaling the weights down, so sums may pass 1 and Mix limits them.
    const bool built =
        in.order == AV_CHANNEL_ORDER_NATIVE &&
        swr_build_matrix2(&in, &out, M_SQRT1_2, M_SQRT1_2, 0.0, INT_MAX, 1.0, matrix.data(),
                          channels, AV_MATRIX_ENCODING_NONE, nullptr) == 0;
    av_channel_layout_uninit(&in);
    for (int c = 0; c < channels; ++c) {
        if (built) {
            mLeft[c] = static_cast<float>(matrix[c]);
            mRight[c] = static_cast<float>(matrix[channels + c]);
        } else {
            // No known layout: the first two as they are, the rest to alternate sides.
            const float level = c < 2 ? 1.0f : static_cast<float>(M_SQRT1_2);
            (c % 2 == 0 ? mLeft : mRight)[c] = level;
        }
    }
}

void TStereoMix::Mix(const float* in, int frames, float* out) {
    // No weights exist here and no gain applies: samples beyond 1 pass unchanged.
    if (mChannels <= 2) {
        for (int i = 0; i < frames; ++i) {
            const float* f = in + static_cast<std::size_t>(i) * mChannels;
            out[2 * i] = f[0];
            out[2 * i + 1] = mChannels > 1 ? f[1] : f[0];
        }
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const float* f = in + static_cast<std::size_t>(i) * mChannels;
        float l = 0.0f;
        float r = 0.0f;
        for (int c = 0; c < mChannels; ++c) {
            l += mLeft[c] * f[c];
            r += mRight[c] * f[c];
        }
        const float peak = std::max(std::fabs(l), std::fabs(r));
        mGain += (1.0f - mGain) * mRelease;
        // Cuts at once: a peak of 2 at gain 1 gives 0.5, so this very frame leaves at 1.
        if (peak * mGain > 1.0f)
            mGain = 1.0f / peak;
        out[2 * i] = l * mGain;
        out[2 * i + 1] = r * mGain;
    }
}

} // namespace BassLayer
