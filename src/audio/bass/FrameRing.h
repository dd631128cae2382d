#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace BassLayer {

// A single-producer/single-consumer ring of interleaved float frames. The two indexes
// are atomics on their own cache lines; neither side ever waits for the other.
class TFrameRing {
public:
    TFrameRing(std::size_t minFrames, int channels)
        : mChannels(static_cast<std::size_t>(channels)) {
        std::size_t capacity = 1;
        while (capacity < minFrames)
            capacity <<= 1;
        mMask = capacity - 1;
        mData.assign(capacity * mChannels, 0.0f);
    }

    std::size_t Capacity() const { return mMask + 1; }

    // For the writer only.
    std::size_t WriteSpace() const {
        return Capacity() -
               (mWrite.load(std::memory_order_relaxed) - mRead.load(std::memory_order_acquire));
    }
    std::size_t Write(const float* frames, std::size_t count) {
        const std::size_t write = mWrite.load(std::memory_order_relaxed);
        count = std::min(count, WriteSpace());
        for (std::size_t done = 0; done < count;) {
            const std::size_t at = (write + done) & mMask;
            const std::size_t run = std::min(count - done, Capacity() - at);
            std::memcpy(&mData[at * mChannels], frames + done * mChannels,
                        run * mChannels * sizeof(float));
            done += run;
        }
        mWrite.store(write + count, std::memory_order_release);
        return count;
    }

    // For the reader only.
    std::size_t ReadAvailable() const {
        return mWrite.load(std::memory_order_acquire) - mRead.load(std::memory_order_relaxed);
    }
    // Copies up to count frames from the read position on, without consuming them.
    std::size_t Peek(float* out, std::size_t count) const {
        const std::size_t read = mRead.load(std::memory_order_relaxed);
        count = std::min(count, ReadAvailable());
        for (std::size_t done = 0; done < count;) {
            const std::size_t at = (read + done) & mMask;
            const std::size_t run = std::min(count - done, Capacity() - at);
            std::memcpy(out + done * mChannels, &mData[at * mChannels],
                        run * mChannels * sizeof(float));
            done += run;
        }
        return count;
    }
    void Consume(std::size_t count) {
        mRead.store(mRead.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // Only while neither side touches the ring.
    void Reset() { mRead.store(mWrite.load(std::memory_order_relaxed), std::memory_order_release); }

private:
    std::vector<float> mData;
    std::size_t mChannels;
    std::size_t mMask = 0;
    alignas(64) std::atomic<std::size_t> mWrite{0};
    alignas(64) std::atomic<std::size_t> mRead{0};
};

} // namespace BassLayer
