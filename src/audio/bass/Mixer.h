#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace BassLayer {

class TChannel;

// Sums the playing streams into the output. Render is the device callback's whole work
// (or a test's step): it never locks, allocates, decodes or touches a file.
class TMixer {
public:
    static constexpr int MaxChannels = 64;
    static constexpr int MaxBlock = 4096;

    TMixer();

    // API side (serialised by the layer's lock). Add is false when all slots are taken.
    bool Add(TChannel* channel);
    // After Remove returns, no Render uses the channel any more.
    void Remove(TChannel* channel);

    // Device thread: fills out with frames interleaved stereo frames.
    void Render(float* out, int frames);
    // Test stepping: waits for every playing stream's data, then renders.
    void Step(float* out, int frames);

    // Any thread: returns once a Render that is running now has finished.
    void WaitRenderIdle() const;

private:
    std::atomic<TChannel*> mSlots[MaxChannels];
    std::atomic<std::uint64_t> mRenderSeq{0}; // odd while a Render runs
    std::vector<float> mScratch;
    std::uint64_t mBlocks = 0; // blocks rendered; only Render touches it
};

} // namespace BassLayer
