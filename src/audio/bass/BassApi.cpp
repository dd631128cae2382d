// The calls of the BASS-call layer: handles, the output devices (a PulseAudio server's
// sinks, or SDL2), the sync thread.
#include "Bass.h"

#include "Channel.h"
#include "Mixer.h"
#include "OutputTap.h"
#include "Plugins.h"
#include "PulseOutput.h"
#include "SerialWorker.h"
#include "StereoMix.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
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
// Frames the device asks for at a time (about 23 ms at 44.1 kHz). A sound server given
// 256-frame blocks on a busy machine let half of a second of audio go unheard.
constexpr int DeviceBlockFrames = 1024;

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto WatchInterval = 1s;  // how often the open devices are looked at
constexpr auto ReopenInterval = 1s; // how often a lost device is tried again
constexpr auto IdleAfter = 3s;      // silence before an output rests
constexpr auto IdleRest = 1s;       // how long a resting device thread waits at a time

// One output device: a stream of the sound server or an SDL2 device (neither for device
// 0) with its own mixer. The sound server is used when one answers (see ChooseServer);
// SDL2 serves everywhere else (its disk driver for the tests, ALSA, other platforms).
//
//   GUI thread: BASS_Init/Free, BASS_ChannelPlay (wakes an idle device)
//   watch thread: lost? -> close, DEV_FAIL; reopen -> DEV_BACK; idle -> rest
//   device thread: the mixer's Render, from SDL's callback or the server stream's write
//
// SDL: the watch looks every second. A lost device is tried again every second; a
// resting device thread waits in the callback rather than being paused: SDL goes on
// running a paused device's thread, a wake-up every block, and a woken thread renders
// the new stream at once instead of at the next block; silence now and then lets SDL see
// whether the device is still there.
//
// Sound server: the server's events wake the watch at once when a stream's sink goes or a
// sink comes, and a lost device is tried again then (and every second while the server
// itself is gone). A resting stream is corked: its thread does not wake at all. A start
// replaces the silence the server holds queued (TPulseLink::Start).
struct TOutput {
    TOutput(int number, std::string name, int rate)
        : Number(number)
        , Name(std::move(name))
        , Rate(rate) {}

    const int Number;       // the BASS device number
    const std::string Name; // SDL's name; empty for the default output and for device 0
    const int Rate;
    TMixer Mixer;
    int InitCount = 0; // under the runtime's Lock

    // Under the runtime's DeviceLock.
    SDL_AudioDeviceID Device = 0;   // 0 for device 0, on the server, and while lost
    TPulseStream* Stream = nullptr; // the server's stream; null while lost
    bool Closed = false;            // freed by the last BASS_Free
    // Resting for lack of anything to play (written under DeviceLock and IdleLock).
    std::atomic<bool> Idle{false};
    std::mutex IdleLock;
    std::condition_variable IdleWake;
    bool Reported = false;  // the DEV_FAIL notice for this loss is out
    bool Restarted = false; // SDL's audio was restarted as a whole for this loss
    TClock::time_point LastBusy = TClock::now();
    TClock::time_point LastAttempt{};

    // The callback's copy of Device, and whether SDL has given the device up.
    std::atomic<SDL_AudioDeviceID> Live{0};
    std::atomic<bool> Lost{false};
};

struct TDeviceSync {
    HSYNC Handle = 0;
    int Device = 0;
    DEVICESYNCPROC Proc = nullptr;
    void* User = nullptr;
};

// Everything the layer shares between threads.
struct TRuntime {
    std::mutex Lock; // outputs, stream table, device names
    std::map<int, std::shared_ptr<TOutput>> Outputs;
    std::map<DWORD, std::shared_ptr<TChannel>> Streams;
    std::map<DWORD, std::shared_ptr<TOutput>> StreamOutputs; // the playing streams' outputs
    std::deque<std::string> DeviceNames;                     // device n is DeviceNames[n - 1]
    int LastInit = BASS_DEVICE_NOSOUND;
    DWORD NextHandle = 0x80000001u;
    DWORD NextSync = 1;
    std::atomic<bool> NonStop{false};

    // Every SDL audio or server call that opens, closes, pauses, lists or restarts, and
    // the outputs' device fields. Taken before Lock when both are needed.
    std::mutex DeviceLock;
    int SdlUsers = 0;                  // outputs and listings that have the output up:
    std::unique_ptr<TPulseLink> Pulse; // the server's link while they use it, else SDL
    TClock::time_point LastConnect{};  // the last attempt to reach a server that went
    bool Listed = false;               // the last listing of BASS_GetDeviceInfo:
    std::vector<std::string> Present;  // the names present then
    std::string DefaultName;           // and the default output's name

    // End notices: the device thread releases the semaphore; the sync thread calls the
    // syncs under SyncLock, which BASS_StreamFree also takes, so no sync runs after
    // its stream was freed. Device notices run under SyncLock too.
    std::counting_semaphore<1 << 20> EndSignal{0};
    std::mutex SyncLock;
    std::thread SyncThread;
    std::atomic<bool> SyncQuit{false};
    std::vector<TDeviceSync> DeviceSyncs; // under SyncLock

    // The device watch: lost devices, their reopening, idle outputs.
    std::thread WatchThread;
    std::mutex WatchLock;
    std::condition_variable WatchWake;
    bool WatchQuit = false;             // under WatchLock
    std::atomic<bool> WatchKick{false}; // a device thread saw its device lost

    // A program that ends without BASS_Free still ends cleanly.
    ~TRuntime() { StopThreads(); }

    void StopThreads() {
        if (SyncThread.joinable()) {
            SyncQuit.store(true);
            EndSignal.release();
            SyncThread.join();
        }
        if (WatchThread.joinable()) {
            {
                std::lock_guard guard(WatchLock);
                WatchQuit = true;
            }
            WatchWake.notify_all();
            WatchThread.join();
        }
    }
};

TRuntime& Runtime() {
    static TRuntime runtime;
    return runtime;
}

// The calling thread's device; while it is not initialised, the one initialised last.
thread_local int CurrentDevice = INT_MIN;

void NotifyEnd() {
    Runtime().EndSignal.release();
}

void SyncLoop() {
    NameThisThread("tremlow-sync");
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
        // In the order the streams ended: a stream that ends at once after the one it
        // took over from (in the same block) is notified after it.
        std::vector<std::shared_ptr<TChannel>> ended;
        for (auto& channel : streams)
            if (channel->TakeEnded())
                ended.push_back(channel);
        std::sort(ended.begin(), ended.end(),
                  [](const auto& a, const auto& b) { return a->EndOrder() < b->EndOrder(); });
        for (auto& channel : ended) {
            const auto error = static_cast<DWORD>(channel->EndError());
            for (const TSync& sync : channel->Syncs)
                if (sync.Type == BASS_SYNC_END && sync.Proc)
                    sync.Proc(sync.Handle, channel->Handle(), error, sync.User);
        }
    }
}

// The watch looks at the devices now rather than at its next round.
void KickWatch(TRuntime& rt) {
    rt.WatchKick.store(true);
    rt.WatchWake.notify_all();
}

// The device rests or wakes; DeviceLock held. A server stream is corked while it rests
// and started (TPulseLink::Start) when it wakes.
void SetIdle(TOutput& output, bool idle) {
    {
        std::lock_guard guard(output.IdleLock);
        output.Idle.store(idle, std::memory_order_release);
    }
    if (output.Stream) {
        TPulseLink& link = *Runtime().Pulse;
        if (idle)
            link.Cork(output.Stream, true);
        else
            link.Start(output.Stream);
    }
    if (!idle)
        output.IdleWake.notify_all();
}

// The server stream's write callback (the device thread).
void PulseRender(void* user, float* out, int frames) {
    auto* output = static_cast<TOutput*>(user);
    output->Mixer.Render(out, frames);
    CallOutputTap(output->Number, out, static_cast<DWORD>(frames));
}

// A sink came or went, or a stream or the server was lost (the server's thread).
void PulseChanged() {
    KickWatch(Runtime());
}

// The outputs go through a sound server when one answers, unless SDL's driver is set to
// another than PulseAudio (the disk driver of the tests, ALSA) or TREMLOW_OUTPUT=sdl asks
// for SDL. Null: SDL.
std::unique_ptr<TPulseLink> ChooseServer() {
    const char* forced = std::getenv("TREMLOW_OUTPUT");
    if (forced && std::string_view(forced) == "sdl")
        return nullptr;
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver && *driver && std::string_view(driver) != "pulseaudio" &&
        std::string_view(driver) != "pulse")
        return nullptr;
    auto link = std::make_unique<TPulseLink>(PulseChanged);
    if (!link->Connect())
        return nullptr;
    return link;
}

void SDLCALL DeviceCallback(void* user, Uint8* stream, int length) {
    auto* output = static_cast<TOutput*>(user);
    // SDL goes on calling a device it has given up, on time, with nowhere for the sound
    // to go: the streams keep their frames for the device once it is back.
    if (output->Lost.load(std::memory_order_acquire) ||
        SDL_GetAudioDeviceStatus(output->Live.load(std::memory_order_acquire)) ==
            SDL_AUDIO_STOPPED) {
        if (!output->Lost.exchange(true, std::memory_order_acq_rel))
            KickWatch(Runtime());
        std::memset(stream, 0, static_cast<std::size_t>(length));
        return;
    }
    if (output->Idle.load(std::memory_order_acquire)) {
        std::unique_lock lock(output->IdleLock);
        output->IdleWake.wait_for(
            lock, IdleRest, [output] { return !output->Idle.load(std::memory_order_acquire); });
        if (output->Idle.load(std::memory_order_acquire)) {
            // A block of silence now and then lets SDL see whether the device is still there.
            std::memset(stream, 0, static_cast<std::size_t>(length));
            return;
        }
    }
    auto* out = reinterpret_cast<float*>(stream);
    const int frames = length / static_cast<int>(sizeof(float) * 2);
    output->Mixer.Render(out, frames);
    CallOutputTap(output->Number, out, static_cast<DWORD>(frames));
}

// DeviceLock held: the output (the server's link, or SDL's audio) is up for one more
// user. The first user chooses between them.
bool UseSdl(TRuntime& rt) {
    if (rt.SdlUsers == 0)
        rt.Pulse = ChooseServer();
    if (rt.SdlUsers == 0 && !rt.Pulse) {
        // SIGINT and SIGTERM keep their default meaning: SDL would otherwise turn them
        // into quit events nobody reads, and the programs could not be stopped.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
    }
    ++rt.SdlUsers;
    return true;
}

void ReleaseSdl(TRuntime& rt) {
    if (--rt.SdlUsers > 0)
        return;
    if (rt.Pulse)
        rt.Pulse.reset();
    else
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// DeviceLock held, the server in use: opens output's stream, corked; null when it cannot.
TPulseStream* OpenPulseStream(TRuntime& rt, TOutput& output) {
    return rt.Pulse && rt.Pulse->Alive()
               ? rt.Pulse->Open(output.Name, output.Rate, PulseRender, &output)
               : nullptr;
}

// DeviceLock held: the server stream plays (again), from where its streams stopped.
void StartPulseOutput(TOutput& output, TPulseStream* stream) {
    output.Stream = stream;
    output.Reported = false;
    output.Restarted = false;
    output.LastBusy = TClock::now();
    output.Lost.store(false, std::memory_order_release);
    SetIdle(output, false);
}

// DeviceLock held: opens output's SDL device, paused; 0 when it cannot be opened.
SDL_AudioDeviceID OpenSdlDevice(TOutput& output) {
    SDL_AudioSpec want{};
    want.freq = output.Rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = DeviceBlockFrames;
    want.callback = DeviceCallback;
    want.userdata = &output;
    SDL_AudioSpec have{};
    const char* name = output.Name.empty() ? nullptr : output.Name.c_str();
    return SDL_OpenAudioDevice(name, 0, &want, &have, 0);
}

// DeviceLock held: the device plays (again), from where its streams stopped.
void StartOutput(TOutput& output, SDL_AudioDeviceID device) {
    output.Device = device;
    SetIdle(output, false);
    output.Reported = false;
    output.Restarted = false;
    output.LastBusy = TClock::now();
    output.Live.store(device, std::memory_order_release);
    output.Lost.store(false, std::memory_order_release);
    SDL_PauseAudioDevice(device, 0);
}

// DeviceLock held: closes output's SDL device or server stream (its callback has
// returned afterwards).
void CloseSdlDevice(TOutput& output) {
    if (output.Stream) {
        Runtime().Pulse->Close(output.Stream);
        output.Stream = nullptr;
        return;
    }
    if (output.Device == 0)
        return;
    SetIdle(output, false); // SDL waits for the device thread to leave the callback
    SDL_CloseAudioDevice(output.Device);
    output.Device = 0;
    output.Live.store(0, std::memory_order_release);
}

// DeviceLock held: the names SDL lists now, each given its stable number; answers the
// present ones and the default output's name.
std::vector<std::string> RefreshDeviceNames(TRuntime& rt, std::string& defaultName) {
    std::vector<std::string> present;
    defaultName.clear();
    if (!UseSdl(rt))
        return present;
    if (rt.Pulse) {
        rt.Pulse->Sinks(present, defaultName);
    } else {
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i)
            if (const char* name = SDL_GetAudioDeviceName(i, 0))
                present.emplace_back(name);
        char* name = nullptr;
        SDL_AudioSpec spec{};
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) {
            defaultName = name;
            SDL_free(name);
        }
    }
    ReleaseSdl(rt);
    std::lock_guard guard(rt.Lock);
    for (const std::string& n : present)
        if (std::find(rt.DeviceNames.begin(), rt.DeviceNames.end(), n) == rt.DeviceNames.end())
            rt.DeviceNames.push_back(n);
    return present;
}

bool Busy(TRuntime& rt, const TOutput& output) {
    std::lock_guard guard(rt.Lock);
    for (const auto& [handle, out] : rt.StreamOutputs) {
        if (out.get() != &output)
            continue;
        const auto it = rt.Streams.find(handle);
        if (it == rt.Streams.end())
            continue;
        const DWORD active = it->second->IsActive();
        if (active == BASS_ACTIVE_PLAYING || active == BASS_ACTIVE_STALLED)
            return true;
    }
    return false;
}

struct TDeviceNotice {
    int Device;
    DWORD Type;
};

void RaiseDeviceNotices(TRuntime& rt, const std::vector<TDeviceNotice>& notices) {
    static const char* const LostReason =
        "The output device stopped taking audio (unplugged, removed, or the sound server "
        "went away)";
    std::lock_guard guard(rt.SyncLock);
    for (const TDeviceNotice& n : notices)
        for (const TDeviceSync& sync : rt.DeviceSyncs)
            if (sync.Device == n.Device)
                sync.Proc(sync.Handle, n.Device, n.Type,
                          n.Type == BASS_SYNC_DEV_FAIL ? LostReason : "", sync.User);
}

// DeviceLock held: SDL forgets the devices that went away. It keeps a removed device in
// its list until the list is next read, and names a device that returns meanwhile as a
// second of its name ("air (2)"), which the output asking for "air" would never open.
void ForgetRemovedDevices() {
    SDL_GetNumAudioDevices(0);
}

// DeviceLock held: whether SDL lists the device named name, or a second of that name
// ("name (2)"); any device for the default output (no name).
bool Listed(const std::string& name) {
    const int count = SDL_GetNumAudioDevices(0);
    if (name.empty())
        return count > 0;
    for (int i = 0; i < count; ++i) {
        const char* listed = SDL_GetAudioDeviceName(i, 0);
        if (!listed)
            continue;
        const std::string_view text(listed);
        if (text == name)
            return true;
        if (text.size() > name.size() + 3 && text.starts_with(name) &&
            text.substr(name.size(), 2) == " (" && text.back() == ')' &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(name.size()) + 2, text.end() - 1,
                        [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// DeviceLock held: one attempt to open a lost output again; true when it plays again.
bool Reopen(TOutput& output, std::vector<TDeviceNotice>& notices) {
    ForgetRemovedDevices();
    const SDL_AudioDeviceID device = OpenSdlDevice(output);
    if (!device)
        return false;
    StartOutput(output, device);
    notices.push_back({output.Number, BASS_SYNC_DEV_BACK});
    return true;
}

// DeviceLock held: SDL's audio stops and starts again, and every output is opened again:
// the lost ones, and those that were playing, whose streams hold their positions while
// their devices are closed (a stream moves only when its device takes its frames). One
// that was playing and does not open again counts as lost from now.
void RestartAudio(const std::vector<std::shared_ptr<TOutput>>& outputs, TClock::time_point now,
                  std::vector<TDeviceNotice>& notices) {
    std::vector<TOutput*> lost;
    std::vector<TOutput*> playing;
    for (const auto& output : outputs) {
        if (output->Closed)
            continue;
        if (output->Lost.load())
            lost.push_back(output.get());
        else if (output->Device)
            playing.push_back(output.get());
    }
    for (TOutput* o : playing)
        CloseSdlDevice(*o);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    for (TOutput* o : lost) {
        o->Restarted = true;
        o->LastAttempt = now;
        Reopen(*o, notices);
    }
    for (TOutput* o : playing) {
        if (const SDL_AudioDeviceID device = OpenSdlDevice(*o)) {
            StartOutput(*o, device);
            continue;
        }
        o->Lost.store(true);
        o->Reported = true;
        o->Restarted = true;
        o->LastAttempt = now;
        notices.push_back({o->Number, BASS_SYNC_DEV_FAIL});
    }
}

// One look at every open output: a lost device is closed and reported, one lost a
// second or more is tried again on its own, one idle long enough is paused.
//
// Where a lost device cannot be opened on its own, SDL's audio restarts as a whole: at
// every attempt while no device of ours is open (a sound server that went away leaves
// SDL's connection to it dead), and once for the loss while others are open but SDL
// lists the device and still will not open it (the others stop for that moment).
// DeviceLock held: an open output with nothing to play for a while rests.
void RestWhenIdle(TRuntime& rt, TOutput& o, TClock::time_point now) {
    if (o.Idle.load() || rt.NonStop.load())
        return;
    // Play wakes the device under DeviceLock after it set its stream playing, so a stream
    // started now is either seen here or wakes the device. A tap (the stream) takes the
    // device's blocks at its pace, sound or not.
    if (Busy(rt, o) || HasOutputTap(o.Number))
        o.LastBusy = now;
    else if (now - o.LastBusy >= IdleAfter)
        SetIdle(o, true);
}

// How often a device lost on the server is tried again without news of a sink: a stream
// the server ended while its sink stayed. TREMLOW_DEVICE_RETRY_SECONDS sets it (a test
// that shows the events alone bring a device back sets it beyond its own length).
TClock::duration ServerRetryInterval() {
    if (const char* text = std::getenv("TREMLOW_DEVICE_RETRY_SECONDS"); text && *text)
        if (const long seconds = std::strtol(text, nullptr, 10); seconds > 0)
            return std::chrono::seconds(seconds);
    return ReopenInterval;
}

// DeviceLock held, the server in use: one look at every open output. A stream the server
// ended is reported at once; a lost one is opened again as soon as a sink comes (and every
// second, in case). A server that went away is reached again every second while outputs
// wait for it: their streams went with it.
void WatchServerOutputs(TRuntime& rt, const std::vector<std::shared_ptr<TOutput>>& outputs,
                        std::vector<TDeviceNotice>& notices) {
    const auto now = TClock::now();
    TPulseLink& link = *rt.Pulse;
    bool sinksChanged = link.TakeSinksChanged();
    for (auto& output : outputs)
        if (!output->Closed && output->Stream && link.Lost(output->Stream))
            output->Lost.store(true);
    for (auto& output : outputs) {
        TOutput& o = *output;
        if (o.Closed || !o.Lost.load() || o.Reported)
            continue;
        CloseSdlDevice(o);
        o.Reported = true;
        o.LastAttempt = now;
        notices.push_back({o.Number, BASS_SYNC_DEV_FAIL});
    }
    const bool waiting = std::any_of(outputs.begin(), outputs.end(),
                                     [](const auto& o) { return !o->Closed && o->Lost.load(); });
    if (waiting && !link.Alive() && now - rt.LastConnect >= ReopenInterval) {
        rt.LastConnect = now;
        for (auto& output : outputs) // every stream went with the connection
            if (!output->Closed && output->Stream) {
                CloseSdlDevice(*output);
                output->Lost.store(true);
                output->Reported = true;
                notices.push_back({output->Number, BASS_SYNC_DEV_FAIL});
            }
        sinksChanged = link.Connect();
        link.TakeSinksChanged();
    }
    for (auto& output : outputs) {
        TOutput& o = *output;
        if (o.Closed)
            continue;
        if (o.Lost.load()) {
            if (!sinksChanged && now - o.LastAttempt < ServerRetryInterval())
                continue;
            o.LastAttempt = now;
            if (TPulseStream* stream = OpenPulseStream(rt, o)) {
                StartPulseOutput(o, stream);
                notices.push_back({o.Number, BASS_SYNC_DEV_BACK});
            }
        } else if (o.Stream) {
            RestWhenIdle(rt, o, now);
        }
    }
}

void WatchOutputs(TRuntime& rt) {
    std::vector<std::shared_ptr<TOutput>> outputs;
    {
        std::lock_guard guard(rt.Lock);
        for (auto& [number, output] : rt.Outputs)
            if (number != BASS_DEVICE_NOSOUND)
                outputs.push_back(output);
    }
    std::vector<TDeviceNotice> notices;
    if (std::lock_guard devices(rt.DeviceLock); rt.Pulse) {
        WatchServerOutputs(rt, outputs, notices);
    } else {
        SDL_FlushEvents(SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED);
        const auto now = TClock::now();
        bool anyOpen = false;
        std::vector<TOutput*> failed;
        for (auto& output : outputs) {
            TOutput& o = *output;
            if (o.Closed)
                continue;
            if (o.Device && !o.Lost.load() &&
                SDL_GetAudioDeviceStatus(o.Device) == SDL_AUDIO_STOPPED)
                o.Lost.store(true);
            if (o.Lost.load() && !o.Reported) {
                CloseSdlDevice(o);
                ForgetRemovedDevices();
                o.Reported = true;
                o.LastAttempt = now;
                notices.push_back({o.Number, BASS_SYNC_DEV_FAIL});
            } else if (o.Lost.load() && now - o.LastAttempt >= ReopenInterval) {
                o.LastAttempt = now;
                if (!Reopen(o, notices))
                    failed.push_back(&o);
            } else if (o.Device) {
                RestWhenIdle(rt, o, now);
            }
            if (o.Device)
                anyOpen = true;
        }
        const bool restart =
            !failed.empty() && rt.SdlUsers > 0 &&
            (!anyOpen || std::any_of(failed.begin(), failed.end(), [](const TOutput* o) {
                return !o->Restarted && Listed(o->Name);
            }));
        if (restart)
            RestartAudio(outputs, now, notices);
    }
    if (!notices.empty())
        RaiseDeviceNotices(rt, notices);
}

void WatchLoop() {
    NameThisThread("tremlow-watch");
    TRuntime& rt = Runtime();
    std::unique_lock lock(rt.WatchLock);
    while (!rt.WatchQuit) {
        rt.WatchWake.wait_for(lock, WatchInterval,
                              [&] { return rt.WatchQuit || rt.WatchKick.exchange(false); });
        if (rt.WatchQuit)
            return;
        lock.unlock();
        WatchOutputs(rt);
        lock.lock();
    }
}

// Lock held: the output of the calling thread's current device, or null.
std::shared_ptr<TOutput> CurrentOutput(TRuntime& rt) {
    auto it = rt.Outputs.find(CurrentDevice);
    if (it == rt.Outputs.end())
        it = rt.Outputs.find(rt.LastInit);
    return it == rt.Outputs.end() ? nullptr : it->second;
}

// A device resting for silence plays again; a server stream playing silence takes the
// new sound in place of the silence it holds queued.
void WakeOutput(TRuntime& rt, TOutput& output) {
    std::lock_guard devices(rt.DeviceLock);
    output.LastBusy = TClock::now();
    if (output.Closed)
        return;
    if (output.Idle.load() && (output.Device || output.Stream))
        SetIdle(output, false);
    else if (output.Stream)
        rt.Pulse->Start(output.Stream);
}

} // namespace

// A device that rests wakes for a tap set on it: the tap takes its blocks from now on.
void BassLayer::WakeDevice(int device) {
    TRuntime& rt = Runtime();
    std::shared_ptr<TOutput> output;
    {
        std::lock_guard guard(rt.Lock);
        const auto it = rt.Outputs.find(device);
        if (it != rt.Outputs.end())
            output = it->second;
    }
    if (output)
        WakeOutput(rt, *output);
}

namespace {

std::shared_ptr<TChannel> Find(DWORD handle) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    const auto it = rt.Streams.find(handle);
    return it == rt.Streams.end() ? nullptr : it->second;
}

std::shared_ptr<TOutput> OutputOf(DWORD handle) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    const auto it = rt.StreamOutputs.find(handle);
    return it == rt.StreamOutputs.end() ? nullptr : it->second;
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

void FreeStream(const std::shared_ptr<TChannel>& channel, TMixer* mixer) {
    TRuntime& rt = Runtime();
    if (mixer) {
        channel->SetNext(nullptr);
        mixer->Remove(channel.get());
        channel->Shutdown();
    }
    std::lock_guard guard(rt.SyncLock);
    channel->Syncs.clear();
}

// Makes the decoder a stream of the calling thread's current device.
// path: the file a playing stream's decoder reads, so the stream can check while it waits
// as a next stream that the file is still there; empty for a generated stream.
HSTREAM AddStream(std::unique_ptr<TDecoder> decoder, bool decodeOnly,
                  const std::string& path = {}) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    const std::shared_ptr<TOutput> output = CurrentOutput(rt);
    if (!output)
        return FailWith<HSTREAM>(BASS_ERROR_INIT, 0);
    const DWORD handle = rt.NextHandle++;
    if (rt.NextHandle == 0)
        rt.NextHandle = 0x80000001u;
    TMixer* mixer = decodeOnly ? nullptr : &output->Mixer;
    auto channel =
        std::make_shared<TChannel>(handle, std::move(decoder), mixer, output->Rate, NotifyEnd);
    if (mixer && !mixer->Add(channel.get()))
        return FailWith<HSTREAM>(BASS_ERROR_MEM, 0);
    if (mixer && !path.empty())
        channel->WatchFile(path);
    channel->Start(channel);
    rt.Streams.emplace(handle, channel);
    if (mixer)
        rt.StreamOutputs.emplace(handle, output);
    Succeed();
    return handle;
}

// The samples of a STREAMPROC as a decoder: float, at the given rate and channels.
class TProcDecoder : public TDecoder {
public:
    TProcDecoder(int rate, int channels, STREAMPROC proc, void* user)
        : mProc(proc)
        , mUser(user) {
        mRate = rate;
        mChannels = channels;
    }
    void SetHandle(HSTREAM handle) { mHandle.store(handle); }

    int Read(float* out, int maxFrames) override {
        if (mEnded)
            return 0;
        const int frameBytes = static_cast<int>(sizeof(float)) * mChannels;
        const DWORD answer =
            mProc(mHandle.load(), out, static_cast<DWORD>(maxFrames * frameBytes), mUser);
        mEnded = (answer & BASS_STREAMPROC_END) != 0;
        const DWORD bytes = std::min<DWORD>(answer & ~BASS_STREAMPROC_END,
                                            static_cast<DWORD>(maxFrames * frameBytes));
        mRead += bytes / static_cast<DWORD>(frameBytes);
        return static_cast<int>(bytes / static_cast<DWORD>(frameBytes));
    }
    // Only the start, and only before anything was made.
    bool Seek(std::int64_t frame) override { return frame == 0 && mRead == 0; }

private:
    STREAMPROC mProc;
    void* mUser;
    std::atomic<HSTREAM> mHandle{0};
    bool mEnded = false;
    std::int64_t mRead = 0;
};

} // namespace

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    if (option == BASS_CONFIG_DEV_NONSTOP) {
        Runtime().NonStop.store(value != 0);
        return Succeed();
    }
    return Fail(BASS_ERROR_ILLPARAM);
}

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid) {
    TRuntime& rt = Runtime();
    if (device < -1)
        return Fail(BASS_ERROR_DEVICE);
    std::lock_guard devices(rt.DeviceLock);
    {
        std::lock_guard guard(rt.Lock);
        // Device 0 is for tests and tools that step the mixer: while it is up, it is the
        // only output.
        const auto nosound = rt.Outputs.find(BASS_DEVICE_NOSOUND);
        const auto it = nosound != rt.Outputs.end() ? nosound : rt.Outputs.find(device);
        if (it != rt.Outputs.end()) {
            ++it->second->InitCount;
            CurrentDevice = it->first;
            return Fail(BASS_ERROR_ALREADY);
        }
    }
    if (freq < 8000 || freq > 384000)
        return Fail(BASS_ERROR_FORMAT);
    std::string name;
    if (device > 0) {
        std::string defaultName;
        RefreshDeviceNames(rt, defaultName);
        std::lock_guard guard(rt.Lock);
        if (device > static_cast<int>(rt.DeviceNames.size()))
            return Fail(BASS_ERROR_DEVICE);
        name = rt.DeviceNames[static_cast<std::size_t>(device - 1)];
    }
    auto output = std::make_shared<TOutput>(device, name, static_cast<int>(freq));
    SDL_AudioDeviceID sdlDevice = 0;
    TPulseStream* stream = nullptr;
    if (device != BASS_DEVICE_NOSOUND) {
        if (!UseSdl(rt))
            return Fail(BASS_ERROR_DRIVER);
        if (rt.Pulse)
            stream = OpenPulseStream(rt, *output);
        else
            sdlDevice = OpenSdlDevice(*output);
        if (sdlDevice == 0 && !stream) {
            ReleaseSdl(rt);
            return Fail(device > 0 ? BASS_ERROR_DEVICE : BASS_ERROR_DRIVER);
        }
    }
    {
        std::lock_guard guard(rt.Lock);
        output->InitCount = 1;
        const bool first = rt.Outputs.empty();
        rt.Outputs.emplace(device, output);
        rt.LastInit = device;
        CurrentDevice = device;
        if (first) {
            rt.SyncQuit.store(false);
            rt.SyncThread = std::thread(SyncLoop);
            rt.WatchQuit = false;
            rt.WatchThread = std::thread(WatchLoop);
        }
    }
    if (sdlDevice)
        StartOutput(*output, sdlDevice);
    if (stream)
        StartPulseOutput(*output, stream);
    return Succeed();
}

BOOL BASS_Free() {
    TRuntime& rt = Runtime();
    std::vector<std::pair<std::shared_ptr<TChannel>, TMixer*>> streams;
    std::shared_ptr<TOutput> output;
    bool last = false;
    {
        std::lock_guard guard(rt.Lock);
        output = CurrentOutput(rt);
        if (!output)
            return Fail(BASS_ERROR_INIT);
        if (--output->InitCount > 0)
            return Succeed();
        rt.Outputs.erase(output->Number);
        for (auto it = rt.Streams.begin(); it != rt.Streams.end();) {
            const auto out = rt.StreamOutputs.find(it->first);
            const bool mine =
                out != rt.StreamOutputs.end() ? out->second == output : rt.Outputs.empty();
            if (!mine) {
                ++it;
                continue;
            }
            streams.emplace_back(it->second,
                                 out != rt.StreamOutputs.end() ? &output->Mixer : nullptr);
            if (out != rt.StreamOutputs.end())
                rt.StreamOutputs.erase(out);
            it = rt.Streams.erase(it);
        }
        if (!rt.Outputs.empty() && rt.LastInit == output->Number)
            rt.LastInit = rt.Outputs.rbegin()->first;
        last = rt.Outputs.empty();
    }
    for (auto& [channel, mixer] : streams)
        FreeStream(channel, mixer);
    streams.clear();
    {
        std::lock_guard devices(rt.DeviceLock);
        output->Closed = true;
        CloseSdlDevice(*output);
        if (output->Number != BASS_DEVICE_NOSOUND)
            ReleaseSdl(rt);
    }
    {
        std::lock_guard guard(rt.SyncLock);
        std::erase_if(rt.DeviceSyncs,
                      [&](const TDeviceSync& sync) { return sync.Device == output->Number; });
    }
    if (last)
        rt.StopThreads();
    return Succeed();
}

BOOL BASS_SetDevice(DWORD device) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    const int number = static_cast<int>(device);
    if (rt.Outputs.find(number) == rt.Outputs.end())
        return Fail(BASS_ERROR_INIT);
    CurrentDevice = number;
    return Succeed();
}

DWORD BASS_GetDevice() {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    const std::shared_ptr<TOutput> output = CurrentOutput(rt);
    if (!output)
        return FailWith<DWORD>(BASS_ERROR_INIT, ~DWORD(0));
    Succeed();
    return static_cast<DWORD>(output->Number);
}

BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
    TRuntime& rt = Runtime();
    if (!info)
        return Fail(BASS_ERROR_ILLPARAM);
    const int number = static_cast<int>(device);
    if (number == BASS_DEVICE_NOSOUND) {
        std::lock_guard guard(rt.Lock);
        info->name = "No sound";
        info->driver = "";
        info->flags =
            BASS_DEVICE_ENABLED | (rt.Outputs.count(BASS_DEVICE_NOSOUND) ? BASS_DEVICE_INIT : 0);
        return Succeed();
    }
    if (number < 0)
        return Fail(BASS_ERROR_DEVICE);
    std::lock_guard devices(rt.DeviceLock);
    // A listing starts at device 1: that asks SDL afresh, the others answer from it.
    if (number == 1 || !rt.Listed) {
        rt.Present = RefreshDeviceNames(rt, rt.DefaultName);
        rt.Listed = true;
    }
    const std::vector<std::string>& present = rt.Present;
    const std::string& defaultName = rt.DefaultName;
    std::lock_guard guard(rt.Lock);
    if (number > static_cast<int>(rt.DeviceNames.size()))
        return Fail(BASS_ERROR_DEVICE);
    const std::string& name = rt.DeviceNames[static_cast<std::size_t>(number - 1)];
    info->name = name.c_str();
    const char* driver = rt.Pulse ? "pulseaudio" : SDL_GetCurrentAudioDriver();
    info->driver = driver ? driver : "";
    info->flags = 0;
    if (std::find(present.begin(), present.end(), name) != present.end())
        info->flags |= BASS_DEVICE_ENABLED;
    if (name == defaultName)
        info->flags |= BASS_DEVICE_DEFAULT_FLAG;
    if (rt.Outputs.count(number))
        info->flags |= BASS_DEVICE_INIT;
    return Succeed();
}

DWORD BASS_IsStarted() {
    TRuntime& rt = Runtime();
    std::lock_guard devices(rt.DeviceLock);
    std::shared_ptr<TOutput> output;
    {
        std::lock_guard guard(rt.Lock);
        output = CurrentOutput(rt);
    }
    if (!output)
        return BASS_ACTIVE_STOPPED;
    if (output->Lost.load())
        return BASS_ACTIVE_PAUSED_DEVICE;
    return output->Idle.load() ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
}

HSYNC BASS_SetDeviceSync(int device, DEVICESYNCPROC proc, void* user) {
    TRuntime& rt = Runtime();
    if (!proc || device == BASS_DEVICE_NOSOUND)
        return FailWith<HSYNC>(BASS_ERROR_ILLPARAM, 0);
    {
        std::lock_guard guard(rt.Lock);
        if (rt.Outputs.find(device) == rt.Outputs.end())
            return FailWith<HSYNC>(BASS_ERROR_INIT, 0);
    }
    std::lock_guard guard(rt.SyncLock);
    const HSYNC sync = rt.NextSync++;
    rt.DeviceSyncs.push_back(TDeviceSync{sync, device, proc, user});
    Succeed();
    return sync;
}

BOOL BASS_RemoveDeviceSync(HSYNC sync) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.SyncLock);
    const auto removed =
        std::erase_if(rt.DeviceSyncs, [&](const TDeviceSync& s) { return s.Handle == sync; });
    return removed ? Succeed() : Fail(BASS_ERROR_HANDLE);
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
    {
        std::lock_guard guard(rt.Lock);
        if (!CurrentOutput(rt))
            return FailWith<HSTREAM>(BASS_ERROR_INIT, 0);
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
    return AddStream(std::move(decoder), decodeOnly, path);
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC proc, void* user) {
    if (!proc || !(flags & BASS_SAMPLE_FLOAT))
        return FailWith<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    if (!PlayableFormat(freq, chans))
        return FailWith<HSTREAM>(BASS_ERROR_FORMAT, 0);
    auto decoder =
        std::make_unique<TProcDecoder>(static_cast<int>(freq), static_cast<int>(chans), proc, user);
    TProcDecoder* made = decoder.get();
    const HSTREAM handle = AddStream(std::move(decoder), (flags & BASS_STREAM_DECODE) != 0);
    if (handle)
        made->SetHandle(handle);
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    TRuntime& rt = Runtime();
    std::shared_ptr<TChannel> channel;
    std::shared_ptr<TOutput> output;
    {
        std::lock_guard guard(rt.Lock);
        const auto it = rt.Streams.find(handle);
        if (it == rt.Streams.end())
            return Fail(BASS_ERROR_HANDLE);
        channel = it->second;
        rt.Streams.erase(it);
        const auto out = rt.StreamOutputs.find(handle);
        if (out != rt.StreamOutputs.end()) {
            output = out->second;
            rt.StreamOutputs.erase(out);
        }
        // No stream starts this one at its end any more; FreeStream's wait for the
        // mixer then covers a Render that took the pointer just before.
        for (auto& [other, stream] : rt.Streams)
            stream->ForgetNext(channel.get());
    }
    FreeStream(channel, output ? &output->Mixer : nullptr);
    return Succeed();
}

std::uint64_t BassLayer::StreamChannelMask(DWORD handle) {
    const auto channel = Find(handle);
    return channel ? channel->ChannelMask() : 0;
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
    if ((attrib != BASS_ATTRIB_VOL && attrib != BASS_ATTRIB_GAIN) || !std::isfinite(value))
        return Fail(BASS_ERROR_ILLPARAM);
    if (attrib == BASS_ATTRIB_VOL)
        channel->SetVolume(std::max(0.0f, value));
    else
        channel->SetGain(std::max(0.0f, value));
    return Succeed();
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
    const auto channel = Find(handle);
    if (!channel)
        return Fail(BASS_ERROR_HANDLE);
    if (!info)
        return Fail(BASS_ERROR_ILLPARAM);
    info->freq = static_cast<DWORD>(channel->Rate());
    info->chans = static_cast<DWORD>(channel->Channels());
    info->flags = channel->DecodeOnly() ? BASS_STREAM_DECODE : 0;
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

BOOL BASS_ChannelSetNext(DWORD handle, DWORD next) {
    TRuntime& rt = Runtime();
    std::lock_guard guard(rt.Lock);
    const auto it = rt.Streams.find(handle);
    if (it == rt.Streams.end())
        return Fail(BASS_ERROR_HANDLE);
    TChannel* channel = it->second.get();
    if (channel->DecodeOnly())
        return Fail(BASS_ERROR_NOTAVAIL);
    TChannel* following = nullptr;
    if (next) {
        const auto found = rt.Streams.find(next);
        if (found == rt.Streams.end())
            return Fail(BASS_ERROR_HANDLE);
        following = found->second.get();
        if (following == channel || following->DecodeOnly() ||
            following->IsActive() != BASS_ACTIVE_STOPPED)
            return Fail(BASS_ERROR_ILLPARAM);
    }
    channel->SetNext(following);
    return Succeed();
}

DWORD BASS_ChannelGetNext(DWORD handle) {
    const auto channel = Find(handle);
    if (!channel)
        return FailWith<DWORD>(BASS_ERROR_HANDLE, 0);
    int error = BASS_OK;
    const DWORD taken = channel->TakenOverBy(error);
    LastErrorCode = error;
    return taken;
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
    if (const auto output = OutputOf(handle))
        WakeOutput(Runtime(), *output);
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
    const DWORD active = channel->IsActive();
    if (active == BASS_ACTIVE_PLAYING || active == BASS_ACTIVE_STALLED) {
        const auto output = OutputOf(handle);
        if (output && output->Lost.load())
            return BASS_ACTIVE_PAUSED_DEVICE;
    }
    return active;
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
    std::shared_ptr<TOutput> output;
    {
        std::lock_guard guard(rt.Lock);
        const auto it = rt.Outputs.find(BASS_DEVICE_NOSOUND);
        if (it == rt.Outputs.end())
            return Fail(BASS_ERROR_NOTAVAIL);
        output = it->second;
    }
    output->Mixer.Step(buffer, static_cast<int>(frames));
    CallOutputTap(BASS_DEVICE_NOSOUND, buffer, frames);
    return Succeed();
}
