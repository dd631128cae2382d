// The cost of the silence watch on the device thread: TSilenceWatch::Feed on blocks of
// 512 stereo frames of music-like noise, against copying the same block (what the
// stream's tap does with it), in nanoseconds per block and as a share of the block's
// playing time.
#include "Bass.h"
#include "SilenceWatch.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

int main() {
    constexpr int Rate = 44100;
    constexpr std::uint32_t Frames = 512;
    constexpr int Blocks = 200000;
    if (!BASS_Init(BASS_DEVICE_NOSOUND, Rate, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no stepped mixer\n");
        return 1;
    }
    std::vector<float> block(2 * Frames);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& sample : block)
        sample = noise(random);
    std::vector<float> copy(block.size());

    const auto time = [&](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Blocks; ++i)
            work();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return std::chrono::duration<double, std::nano>(elapsed).count() / Blocks;
    };
    double watched = 0.0;
    {
        TSilenceWatch watch(BASS_DEVICE_NOSOUND);
        watch.SetThreshold(-50.0);
        watched = time([&] { watch.Feed(block.data(), Frames); });
        if (watch.Frames() != static_cast<std::uint64_t>(Blocks) * Frames)
            return 1;
    }
    const double copied = time([&] {
        std::memcpy(copy.data(), block.data(), block.size() * sizeof(float));
        asm volatile("" : : "r"(copy.data()) : "memory");
    });
    const double blockNs = 1e9 * Frames / Rate;
    std::printf("silence watch: %.0f ns per %u-frame block (%.4f%% of its %.1f ms); "
                "copying the block: %.0f ns\n",
                watched, Frames, 100.0 * watched / blockNs, blockNs / 1e6, copied);
    BASS_Free();
    return 0;
}
