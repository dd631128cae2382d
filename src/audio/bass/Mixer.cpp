/*
 * Mixes the channels held in a fixed table of atomic slots into a stereo buffer, block by block.
 * Add and Remove change slots while Render may be running, so Render takes no lock but raises a
 * counter when it starts and ends. Remove empties the slot first and then waits on that counter,
 * after which the channel is out of use.
 */
#include "Mixer.h"

#include "Channel.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace BassLayer {

TMixer::TMixer()
    : mScratch(static_cast<std::size_t>(MaxBlock) * 2) {
    for (auto& slot : mSlots)
        slot.store(nullptr, std::memory_order_relaxed);
}

bool TMixer::Add(TChannel* channel) {
    for (auto& slot : mSlots) {
        // Reset for each slot, because a failed exchange overwrites it with the pointer it found.
        TChannel* expected = nullptr;
        if (slot.compare_exchange_strong(expected, channel))
            return true;
    }
    return false;
}

void TMixer::Remove(TChannel* channel) {
    for (auto& slot : mSlots) {
        TChannel* expected = channel;
        slot.compare_exchange_strong(expected, nullptr);
    }
    WaitRenderIdle();
}

void TMixer::WaitRenderIdle() const {
    const std::uint64_t seq = mRenderSeq.load(std::memory_order_seq_cst);
    // An even count means no Render is running. With 7, any other value will do, even 9: a Render
    // that began later has already seen the emptied slot. Calling this from within Render would
    // never return.
    if ((seq & 1) == 0)
        return;
    while (mRenderSeq.load(std::memory_order_seq_cst) == seq)
        std::this_thread::yield();
}

void TMixer::Render(float* out, int frames) {
    mRenderSeq.fetch_add(1, std::memory_order_seq_cst);
    for (int done = 0; done < frames;) {
        // A request for 10000 frames is split into 4096, 4096 and 1808, so mScratch is large
        // enough for each block.
        const int block = std::min(frames - done, MaxBlock);
        float* target = out + static_cast<std::size_t>(done) * 2;
        std::fill(target, target + static_cast<std::size_t>(block) * 2, 0.0f);
        const std::uint64_t number = mBlocks++;
        for (auto& slot : mSlots) {
            TChannel* channel = slot.load(std::memory_order_seq_cst);
            if (channel)
                channel->Render(target, block, mScratch.data(), number);
        }
        // std::clamp keeps NaN: a non-finite sum goes out as silence.
        for (int i = 0; i < block * 2; ++i)
            target[i] = std::isfinite(target[i]) ? std::clamp(target[i], -1.0f, 1.0f) : 0.0f;
        done += block;
    }
    mRenderSeq.fetch_add(1, std::memory_order_seq_cst);
}

void TMixer::Step(float* out, int frames) {
    for (int done = 0; done < frames;) {
        const int block = std::min(frames - done, MaxBlock);
        for (auto& slot : mSlots) {
            TChannel* channel = slot.load(std::memory_order_seq_cst);
            if (channel)
                channel->WaitForData(block);
        }
        Render(out + static_cast<std::size_t>(done) * 2, block);
        done += block;
    }
}

} // namespace BassLayer
