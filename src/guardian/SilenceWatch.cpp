// The silence watch's device side: the peak of each block against the threshold.
#include "SilenceWatch.h"

#include "Bass.h"

#include <algorithm>
#include <cmath>

TSilenceWatch::TSilenceWatch(int device)
    : mDevice(device) {
    // The threshold is kept as a linear sample value, so the starting level goes through the same
    // conversion: -50 dBFS is 10^(-50/20), about 0.0032.
    SetThreshold(-50.0);
}

TSilenceWatch::~TSilenceWatch() {
    Listen(false);
}

bool TSilenceWatch::Listen(bool on) {
    // Only a change of state reaches the device layer, so a repeated call does not add a second
    // tap.
    if (on && !mListening)
        mListening = BASS_AddOutputTap(mDevice, &TSilenceWatch::Tap, this) != 0;
    else if (!on && mListening)
        mListening = BASS_RemoveOutputTap(mDevice, &TSilenceWatch::Tap, this) == 0;
    return mListening == on;
}

void TSilenceWatch::SetThreshold(double dbfs) {
    mThreshold.store(static_cast<float>(std::pow(10.0, dbfs / 20.0)), std::memory_order_release);
}

void TSilenceWatch::Feed(const float* buffer, std::uint32_t frames) {
    float peak = 0.0f;
    const std::uint32_t samples = frames * 2;
    for (std::uint32_t i = 0; i < samples; ++i)
        peak = std::max(peak, std::fabs(buffer[i]));
    // A plain load and store instead of an atomic add: this relies on one thread feeding at a
    // time.
    const std::uint64_t total = mFrames.load(std::memory_order_relaxed) + frames;
    if (peak >= mThreshold.load(std::memory_order_relaxed))
        mLastSound.store(total, std::memory_order_release);
    // Stored after mLastSound, so a reader that sees this block's frame count also sees the sound
    // found in it.
    mFrames.store(total, std::memory_order_release);
    float seen = mPeak.load(std::memory_order_relaxed);
    // TakePeak may reset the value meanwhile; a failed exchange reloads seen, and the loop ends
    // once the stored peak is at least this block's.
    while (peak > seen && !mPeak.compare_exchange_weak(seen, peak, std::memory_order_acq_rel)) {
    }
}

void TSilenceWatch::Tap(const float* buffer, std::uint32_t frames, void* user) {
    static_cast<TSilenceWatch*>(user)->Feed(buffer, frames);
}
