/*
 * Loads format plug-ins from shared libraries, counts their loads and opens files through them.
 * One list under one lock holds the plug-ins; decoders share ownership of the library, so its code
 * stays loaded until the list and the last decoder have let go. Opening works on a copy of the
 * library list, so the lock isn't held while a plug-in looks at a file.
 */
#include "Plugins.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace BassLayer {

namespace {

// Held by unique_ptr in the list, so the address of Info that PluginInfo hands out stays valid as
// the list grows, until the plug-in's last release.
struct TLoadedPlugin {
    HPLUGIN Handle = 0;
    std::string Path;
    int Loads = 0;
    std::shared_ptr<TPluginLibrary> Library;
    std::vector<BASS_PLUGINFORM> Forms;
    BASS_PLUGININFO Info{};
};

struct TPluginList {
    std::mutex Lock;
    std::vector<std::unique_ptr<TLoadedPlugin>> Plugins;
    HPLUGIN NextHandle = 0x10001;
};

TPluginList& List() {
    static TPluginList list;
    return list;
}

class TPluginDecoder : public TDecoder {
public:
    // Takes over decoder, which the destructor closes.
    TPluginDecoder(std::shared_ptr<TPluginLibrary> library, BassPluginDecoder* decoder,
                   const BassPluginStreamInfo& info)
        : mLibrary(std::move(library))
        , mDecoder(decoder) {
        mRate = static_cast<int>(info.Rate);
        mChannels = static_cast<int>(info.Channels);
        mFrames = info.Frames;
    }
    // The body runs before mLibrary is released, so the plug-in's Close is still loaded when it is
    // called.
    ~TPluginDecoder() override { mLibrary->Api().Close(mDecoder); }
    TPluginDecoder(const TPluginDecoder&) = delete;
    TPluginDecoder& operator=(const TPluginDecoder&) = delete;

    int Read(float* out, int maxFrames) override {
        const int n = mLibrary->Api().Read(mDecoder, out, maxFrames);
        // A negative answer from the plug-in becomes 0, and one above maxFrames is cut down to it.
        return std::clamp(n, 0, maxFrames);
    }
    bool Seek(std::int64_t frame) override { return mLibrary->Api().Seek(mDecoder, frame) != 0; }

private:
    std::shared_ptr<TPluginLibrary> mLibrary;
    BassPluginDecoder* mDecoder;
};

} // namespace

TPluginLibrary::~TPluginLibrary() {
    dlclose(mHandle);
}

HPLUGIN LoadPlugin(const std::string& utf8Path, int& error) {
    TPluginList& list = List();
    std::lock_guard guard(list.Lock);
    for (auto& p : list.Plugins) {
        // Paths are compared as text. A repeated load returns the same handle and needs one more
        // FreePlugin.
        if (p->Path == utf8Path) {
            ++p->Loads;
            return p->Handle;
        }
    }
    void* handle = dlopen(utf8Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = BASS_ERROR_FILEOPEN;
        return 0;
    }
    auto entry = reinterpret_cast<BassPluginEntryFunction>(dlsym(handle, BASS_PLUGIN_ENTRY_NAME));
    // Runs plug-in code with the list locked, so the entry function must not call back into these
    // functions.
    const BassPlugin* api = entry ? entry() : nullptr;
    // The version is tested before the function pointers, as another version may lay the structure
    // out differently. No TPluginLibrary owns the handle yet, hence the dlclose by hand.
    if (!api || api->InterfaceVersion != BASS_PLUGIN_INTERFACE_VERSION || !api->Open ||
        !api->Read || !api->Seek || !api->Close) {
        dlclose(handle);
        error = BASS_ERROR_FILEFORM;
        return 0;
    }
    auto plugin = std::make_unique<TLoadedPlugin>();
    plugin->Handle = list.NextHandle++;
    plugin->Path = utf8Path;
    plugin->Loads = 1;
    plugin->Library = std::make_shared<TPluginLibrary>(handle, api);
    for (std::uint32_t i = 0; i < api->FormatCount; ++i)
        plugin->Forms.push_back(
            BASS_PLUGINFORM{i, api->Formats[i].Name, api->Formats[i].Extensions});
    plugin->Info.version = api->InterfaceVersion;
    plugin->Info.formatc = static_cast<DWORD>(plugin->Forms.size());
    // Taken only once Forms is complete, because a later push_back could move its storage.
    plugin->Info.formats = plugin->Forms.data();
    list.Plugins.push_back(std::move(plugin));
    return list.Plugins.back()->Handle;
}

const BASS_PLUGININFO* PluginInfo(HPLUGIN handle) {
    TPluginList& list = List();
    std::lock_guard guard(list.Lock);
    for (auto& p : list.Plugins)
        if (p->Handle == handle)
            return &p->Info;
    return nullptr;
}

bool FreePlugin(HPLUGIN handle) {
    TPluginList& list = List();
    std::lock_guard guard(list.Lock);
    bool found = false;
    for (auto& p : list.Plugins) {
        // After two loads of one plug-in, the first release leaves Loads at 1 and the entry in the
        // list; the second removes it. Handle 0 succeeds even with an empty list.
        if (handle == 0 || p->Handle == handle) {
            --p->Loads;
            found = true;
        }
    }
    std::erase_if(list.Plugins, [](const auto& p) { return p->Loads <= 0; });
    return found || handle == 0;
}

std::vector<std::shared_ptr<TPluginLibrary>> PluginLibraries() {
    TPluginList& list = List();
    std::lock_guard guard(list.Lock);
    std::vector<std::shared_ptr<TPluginLibrary>> libraries;
    for (auto& p : list.Plugins)
        libraries.push_back(p->Library);
    return libraries;
}

std::unique_ptr<TDecoder> OpenPluginDecoder(const std::string& utf8Path, int& error) {
    error = BASS_ERROR_FILEFORM;
    for (auto& library : PluginLibraries()) {
        BassPluginStreamInfo info{};
        int code = BASS_ERROR_FILEFORM;
        BassPluginDecoder* decoder = library->Api().Open(utf8Path.c_str(), &info, &code);
        if (decoder) {
            if (PlayableFormat(info.Rate, info.Channels))
                return std::make_unique<TPluginDecoder>(library, decoder, info);
            // The plug-in took the file but its format can't be played, so its decoder is closed
            // and the next plug-in gets a try.
            library->Api().Close(decoder);
        }
    }
    return nullptr;
}

} // namespace BassLayer
