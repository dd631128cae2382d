// The length cache's crash test child: stores entries and saves the cache file over and
// over until it is killed.
// Usage: lengthcache_save_child <folder>
// Prints "ready" once the file has been saved whole one time.
#include "LengthCache.h"

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lengthcache_save_child <folder>\n");
        return 2;
    }
    BassLayer::SetLengthCacheFolder(argv[1]);
    // Enough entries that a save takes a while; after the first round one entry changes
    // before each save, so the child spends its time saving and a kill often lands in one.
    constexpr int Entries = 20000;
    for (std::int64_t round = 0;; ++round) {
        for (int i = 0; i < (round == 0 ? Entries : 1); ++i) {
            const BassLayer::TFileStamp stamp{i, 0, static_cast<std::uint64_t>(i)};
            BassLayer::StoreLength("/child/" + std::to_string(i), stamp,
                                   BassLayer::TCachedLength{round * Entries + i, 44100, 2, false});
        }
        BassLayer::SaveLengthCache();
        if (round == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
}
