// The calls of the BASS-call layer: handles, the output device (SDL2), the sync thread.
#include "Bass.h"

#include "Channel.h"
#include "Mixer.h"
#include "Plugins.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

using namespace BassLayer;

namespace {

thread_local int LastErrorCode = BASS_OK;

BOOL Fail(int code) {
    LastErrorCode = code;
    return 0;
}

template <typename T> T FailWith(int code, T value) {
    LastErrorCode = code;
    return value;
}

BOOL Succeed() {
    LastErrorCode = BASS_OK;
    return 1;
}

// Our layer speaks version 2.4 of the calls.
constexpr DWORD LayerVersion = 0x02040000;
constexpr int DeviceBlockFrames = 256;

// Everything the layer shares between threads.
struct TRuntime {
    std::mutex Lock; // init count, device, stream table
    int InitCount = 0;
    int OutputRate = 44100;
    SDL_AudioDeviceID Device = 0;
    TMixer Mixer;
    std::map<DWORD, std::shared_ptr<TChannel>> Streams;
    DWORD NextHandle = 0x80000001u;
    DWORD NextSync = 1;

    // End notices: the device thread releases the semaphore; the sync thread calls the
    // syncs under SyncLock, which BASS_StreamFree also takes, so no sync runs after
    // its stream was freed.
    std::counting_semaphore<1 << 20> EndSignal{0};
    std::mutex SyncLock;
    std::thread SyncThread;
    std::atomic<bool> SyncQuit{false};

    // A program that ends without BASS_Free still ends cleanly.
    ~TRuntime() {
        if (SyncThread.joinable()) {
            SyncQuit.store(true);
            EndSignal.release();
            SyncThread.join();
        }
    }
};

TRuntime& Runtime() {
    static TRuntime runtime;
    return runtime;
}

void NotifyEnd() {
    Runtime().EndSignal.release();
}

void SyncLoop() {
    TRuntime& rt = Runtime();
    for (;;) {
        rt.EndSignal.acquire();
        if (rt.SyncQuit.load())
            return;
        std::vector<std::shared_ptr<TChannel>> streams;
        {
            std::lock_guard guard(rt.Lock);
            for (auto& [handle, channel] : rt.Streams)
                streams.push_back(channel);
        }
        std::lock_guard guard(rt.SyncLock);
        for (auto& channel : streams) {
            if (!channel->TakeEnded())
                continue;
            const auto error = static_cast<DWORD>(channel->EndError());
            for (const TSync& sync : channel->Syncs)
                if (sync.Type == BASS_SYNC_END && sync.Proc)
                    sync.Proc(sync.Handle, channel->Handle(), error, sync.User);
        }
    }
}

void SDLCALL DeviceCallback(void* user, Uint8* stream, int length) {
    static_cast<TMixer*>(user)->Render(reinterpret_cast<float*>(stream),
                                       length / static_cast<int>(sizeof(float) * 2));
}

std::shared_ptr<TChannel> Find(DWORD handle) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    const auto it = rt.Streams.find(handle);
    return it == rt.Streams.end() ? nullptr : it->second;
}

std::string Utf16ToUtf8(const char16_t* text) {
    std::string out;
    for (; *text; ++text) {
        std::uint32_t c = *text;
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string PathOf(const void* file, DWORD flags) {
    if (!file)
        return {};
    return (flags & BASS_UNICODE) ? Utf16ToUtf8(static_cast<const char16_t*>(file))
                                  : std::string(static_cast<const char*>(file));
}

void FreeStream(const std::shared_ptr<TChannel>& channel) {
    TRuntime& rt = Runtime();
    if (!channel->DecodeOnly()) {
        rt.Mixer.Remove(channel.get());
        channel->Shutdown();
    }
    std::lock_guard guard(rt.SyncLock);
    channel->Syncs.clear();
}

} // namespace

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    // The device always runs while it is open, so the non-stop option is the only way.
    if (option == BASS_CONFIG_DEV_NONSTOP)
        return Succeed();
    return Fail(BASS_ERROR_ILLPARAM);
}

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    if (rt.InitCount > 0) {
        ++rt.InitCount;
        return Fail(BASS_ERROR_ALREADY);
    }
    if (device < -1 || device > 1)
        return Fail(BASS_ERROR_DEVICE);
    if (freq < 8000 || freq > 384000)
        return Fail(BASS_ERROR_FORMAT);
    if (device != BASS_DEVICE_NOSOUND) {
        // SIGINT and SIGTERM keep their default meaning: SDL would otherwise turn them
        // into quit events nobody reads, and the programs could not be stopped.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Fail(BASS_ERROR_DRIVER);
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(freq);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = DeviceBlockFrames;
        want.callback = DeviceCallback;
        want.userdata = &rt.Mixer;
        SDL_AudioSpec have{};
        rt.Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (rt.Device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return Fail(BASS_ERROR_DRIVER);
        }
    }
    rt.OutputRate = static_cast<int>(freq);
    rt.InitCount = 1;
    rt.SyncQuit.store(false);
    rt.SyncThread = std::thread(SyncLoop);
    if (rt.Device)
        SDL_PauseAudioDevice(rt.Device, 0);
    return Succeed();
}

BOOL BASS_Free() {
    TRuntime& rt = Runtime();
    std::map<DWORD, std::shared_ptr<TChannel>> streams;
    SDL_AudioDeviceID device = 0;
    std::thread syncThread;
    {
        std::lock_guard guard(rt.Lock);
        if (rt.InitCount == 0)
            return Fail(BASS_ERROR_INIT);
        if (--rt.InitCount > 0)
            return Succeed();
        streams.swap(rt.Streams);
        device = rt.Device;
        rt.Device = 0;
        syncThread = std::move(rt.SyncThread);
    }
    for (auto& [handle, channel] : streams)
        FreeStream(channel);
    streams.clear();
    if (device) {
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    rt.SyncQuit.store(true);
    rt.EndSignal.release();
    if (syncThread.joinable())
        syncThread.join();
    return Succeed();
}

int BASS_ErrorGetCode() {
    return LastErrorCode;
}

DWORD BASS_GetVersion() {
    return LayerVersion;
}

HPLUGIN BASS_PluginLoad(const void* file, DWORD flags) {
    const std::string path = PathOf(file, flags);
    if (path.empty())
        return FailWith<HPLUGIN>(BASS_ERROR_FILEOPEN, 0);
    int error = BASS_OK;
    const HPLUGIN handle = LoadPlugin(path, error);
    if (!handle)
        return FailWith<HPLUGIN>(error, 0);
    Succeed();
    return handle;
}

const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle) {
    const BASS_PLUGININFO* info = PluginInfo(handle);
    if (!info)
        return FailWith<const BASS_PLUGININFO*>(BASS_ERROR_HANDLE, nullptr);
    Succeed();
    return info;
}

BOOL BASS_PluginFree(HPLUGIN handle) {
    return FreePlugin(handle) ? Succeed() : Fail(BASS_ERROR_HANDLE);
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    TRuntime& rt = Runtime();
    int outputRate = 0;
    {
        std::lock_guard guard(rt.Lock);
        if (rt.InitCount == 0)
            return FailWith<HSTREAM>(BASS_ERROR_INIT, 0);
        outputRate = rt.OutputRate;
    }
    if (mem || offset != 0 || length != 0)
        return FailWith<HSTREAM>(BASS_ERROR_NOTAVAIL, 0);
    const std::string path = PathOf(file, flags);
    int error = BASS_ERROR_FILEOPEN;
    const bool decodeOnly = (flags & BASS_STREAM_DECODE) != 0;
    std::unique_ptr<TDecoder> decoder =
        path.empty() ? nullptr : OpenDecoder(path, error, decodeOnly);
    if (!decoder)
        return FailWith<HSTREAM>(error, 0);
    std::lock_guard guard(rt.Lock);
    const DWORD handle = rt.NextHandle++;
    if (rt.NextHandle == 0)
        rt.NextHandle = 0x80000001u;
    auto channel = std::make_shared<TChannel>(
        handle, std::move(decoder), decodeOnly ? nullptr : &rt.Mixer, outputRate, NotifyEnd);
    if (!decodeOnly && !rt.Mixer.Add(channel.get()))
        return FailWith<HSTREAM>(BASS_ERROR_MEM, 0);
    channel->Start(channel);
    rt.Streams.emplace(handle, channel);
    Succeed();
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    TRuntime& rt = Runtime();
    std::shared_ptr<TChannel> channel;
    {
        std::lock_guard guard(rt.Lock);
        const auto it = rt.Streams.find(handle);
        if (it == rt.Streams.end())
            return Fail(BASS_ERROR_HANDLE);
        channel = it->second;
        rt.Streams.erase(it);
    }
    FreeStream(channel);
    return Succeed();
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith<QWORD>(BASS_ERROR_HANDLE, ~QWORD(0));
    if (mode != BASS_POS_BYTE || channel->Frames() < 0)
        return FailWith<QWORD>(BASS_ERROR_NOTAVAIL, ~QWORD(0));
    Succeed();
    return static_cast<QWORD>(channel->Frames()) * channel->BytesPerFrame();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith(BASS_ERROR_HANDLE, -1.0);
    Succeed();
    return static_cast<double>(pos / channel->BytesPerFrame()) / channel->Rate();
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    const auto channel = Find(handle);
    if (!channel || !std::isfinite(pos))
        return FailWith<QWORD>(channel ? BASS_ERROR_ILLPARAM : BASS_ERROR_HANDLE, ~QWORD(0));
    Succeed();
    const double frames = std::max(0.0, std::round(pos * channel->Rate()));
    return static_cast<QWORD>(frames) * channel->BytesPerFrame();
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    const auto channel = Find(handle);
    if (!channel)
        return Fail(BASS_ERROR_HANDLE);
    if (attrib != BASS_ATTRIB_VOL || !std::isfinite(value))
        return Fail(BASS_ERROR_ILLPARAM);
    channel->SetVolume(std::max(0.0f, value));
    return Succeed();
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void* user) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith<HSYNC>(BASS_ERROR_HANDLE, 0);
    if (type != BASS_SYNC_END || !proc)
        return FailWith<HSYNC>(BASS_ERROR_ILLPARAM, 0);
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.SyncLock);
    const HSYNC sync = rt.NextSync++;
    channel->Syncs.push_back(TSync{sync, type, proc, user});
    Succeed();
    return sync;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    const auto channel = Find(handle);
    if (!channel)
        return Fail(BASS_ERROR_HANDLE);
    if (channel->DecodeOnly())
        return Fail(BASS_ERROR_NOTAVAIL);
    if (restart)
        channel->SetPosition(0);
    channel->Play();
    return Succeed();
}

BOOL BASS_ChannelPause(DWORD handle) {
    const auto channel = Find(handle);
    if (!channel)
        return Fail(BASS_ERROR_HANDLE);
    if (channel->IsActive() != BASS_ACTIVE_PLAYING && channel->IsActive() != BASS_ACTIVE_STALLED)
        return Fail(BASS_ERROR_NOPLAY);
    channel->Pause();
    return Succeed();
}

BOOL BASS_ChannelStop(DWORD handle) {
    const auto channel = Find(handle);
    if (!channel)
        return Fail(BASS_ERROR_HANDLE);
    channel->Stop();
    return Succeed();
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    const auto channel = Find(handle);
    if (!channel)
        return Fail(BASS_ERROR_HANDLE);
    if (mode != BASS_POS_BYTE)
        return Fail(BASS_ERROR_NOTAVAIL);
    const QWORD frame = pos / channel->BytesPerFrame();
    if (frame > static_cast<QWORD>(INT64_MAX) ||
        !channel->SetPosition(static_cast<std::int64_t>(frame)))
        return Fail(BASS_ERROR_POSITION);
    return Succeed();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith<QWORD>(BASS_ERROR_HANDLE, ~QWORD(0));
    if (mode != BASS_POS_BYTE)
        return FailWith<QWORD>(BASS_ERROR_NOTAVAIL, ~QWORD(0));
    Succeed();
    return static_cast<QWORD>(channel->Position()) * channel->BytesPerFrame();
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    Succeed();
    return channel->IsActive();
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith<DWORD>(BASS_ERROR_HANDLE, ~DWORD(0));
    if (channel->DecodeOnly() || channel->IsActive() != BASS_ACTIVE_PLAYING)
        return FailWith<DWORD>(BASS_ERROR_NOPLAY, ~DWORD(0));
    float left = 0.0f;
    float right = 0.0f;
    channel->Levels(left, right);
    const auto scale = [](float v) {
        return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 32768.0f));
    };
    Succeed();
    return scale(left) | (scale(right) << 16);
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith<DWORD>(BASS_ERROR_HANDLE, ~DWORD(0));
    if (!channel->DecodeOnly() || !(length & BASS_DATA_FLOAT) || !buffer)
        return FailWith<DWORD>(BASS_ERROR_NOTAVAIL, ~DWORD(0));
    const DWORD bytes = length & ~BASS_DATA_FLOAT;
    const int frameBytes = static_cast<int>(sizeof(float)) * channel->Channels();
    const int frames = channel->Decode(static_cast<float*>(buffer),
                                       static_cast<int>(bytes / static_cast<DWORD>(frameBytes)));
    Succeed();
    return static_cast<DWORD>(frames * frameBytes);
}

BOOL BASS_MixerStep(float* buffer, DWORD frames) {
    TRuntime& rt = Runtime();
    {
        std::lock_guard guard(rt.Lock);
        if (rt.InitCount == 0 || rt.Device != 0)
            return Fail(BASS_ERROR_NOTAVAIL);
    }
    rt.Mixer.Step(buffer, static_cast<int>(frames));
    return Succeed();
}
