#pragma once

#include <atomic>
#include <cstdint>

// Listens to one device's rendered mix (after the volumes) and keeps, lock-free, how many
// frames it has seen and at which frame the last block at or above the threshold ended.
// Whoever judges reads those from any thread; the device thread only adds to them.
class TSilenceWatch {
public:
    // device: as the layer counts devices (-1 the default output, 0 the stepped mixer).
    explicit TSilenceWatch(int device);
    // Stops listening; once it returns the device thread no longer calls this watch.
    ~TSilenceWatch();
    TSilenceWatch(const TSilenceWatch&) = delete;
    TSilenceWatch& operator=(const TSilenceWatch&) = delete;

    // GUI thread: starts or stops listening to the device (a device with a listener never
    // rests, so the watch listens only while it is wanted); false when the device had no
    // room for one more listener.
    bool Listen(bool on);
    bool Listening() const { return mListening; }
    int Device() const { return mDevice; }

    // Any thread: the level a block's peak must reach to count as sound, in dBFS.
    void SetThreshold(double dbfs);

    // Any thread: the frames seen so far, and the frame count at the end of the last block
    // that was sound.
    std::uint64_t Frames() const { return mFrames.load(std::memory_order_acquire); }
    std::uint64_t LastSoundFrame() const { return mLastSound.load(std::memory_order_acquire); }
    // Any thread: the highest peak seen since the last call (linear, 0..), and resets it.
    float TakePeak() { return mPeak.exchange(0.0f, std::memory_order_acq_rel); }

    // The device thread (or a test): one block of interleaved stereo frames. Never locks,
    // allocates or waits.
    void Feed(const float* buffer, std::uint32_t frames);

private:
    static void Tap(const float* buffer, std::uint32_t frames, void* user);

    const int mDevice;
    bool mListening = false;
    std::atomic<float> mThreshold{0.0f};
    alignas(64) std::atomic<std::uint64_t> mFrames{0};
    std::atomic<std::uint64_t> mLastSound{0};
    std::atomic<float> mPeak{0.0f};
};
