// bassstall: a format plug-in whose decoder hangs as a read from a dead network share
// would. It takes files that begin with "TREMLOW-STALL"; its Read returns nothing until
// a file named like the audio file plus ".release" appears (at most 30 s).
#include "BassPlugin.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

struct BassPluginDecoder {
    std::string Release;
};

namespace {

const BassPluginFormat Formats[] = {{"Stall", "*.stall"}};
constexpr char Magic[] = "TREMLOW-STALL";

BassPluginDecoder* Open(const char* path, BassPluginStreamInfo* info, int* error) {
    *error = BASS_PLUGIN_NOT_MINE;
    std::FILE* f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    char head[sizeof Magic - 1] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got != sizeof head || std::memcmp(head, Magic, sizeof head) != 0)
        return nullptr;
    auto* d = new (std::nothrow) BassPluginDecoder{std::string(path) + ".release"};
    if (!d)
        return nullptr;
    info->Rate = 44100;
    info->Channels = 2;
    info->Frames = 10 * 44100;
    *error = 0;
    return d;
}

int32_t Read(BassPluginDecoder* d, float*, int32_t) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 3000 && !std::filesystem::exists(d->Release); ++i)
        std::this_thread::sleep_for(10ms);
    return 0;
}

int Seek(BassPluginDecoder*, int64_t) {
    return 1;
}

void Close(BassPluginDecoder* d) {
    delete d;
}

const BassPlugin Plugin = {BASS_PLUGIN_INTERFACE_VERSION, 1, Formats, Open, Read, Seek, Close};

} // namespace

extern "C" BASS_PLUGIN_EXPORT const BassPlugin* BassPluginEntry(void) {
    return &Plugin;
}
