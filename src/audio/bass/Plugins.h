#pragma once

// The loaded format plug-ins. Any thread.

#include "Bass.h"
#include "BassPlugin.h"
#include "Decoder.h"

#include <memory>
#include <string>
#include <vector>

namespace BassLayer {

// One loaded plug-in library; unloaded when the last decoder that uses it is gone.
class TPluginLibrary {
public:
    TPluginLibrary(void* handle, const BassPlugin* api)
        : mHandle(handle)
        , mApi(api) {}
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;
    const BassPlugin& Api() const { return *mApi; }

private:
    void* mHandle;
    const BassPlugin* mApi;
};

// Answers 0 with error set when the file is no plug-in of ours.
HPLUGIN LoadPlugin(const std::string& utf8Path, int& error);
const BASS_PLUGININFO* PluginInfo(HPLUGIN handle);
// handle 0: one release of every plug-in. False for an unknown handle.
bool FreePlugin(HPLUGIN handle);
std::vector<std::shared_ptr<TPluginLibrary>> PluginLibraries();

// A decoder of the first plug-in that takes the file; null with error set otherwise.
std::unique_ptr<TDecoder> OpenPluginDecoder(const std::string& utf8Path, int& error);

} // namespace BassLayer
