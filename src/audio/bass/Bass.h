#pragma once

// The BASS-call layer: the calls, constants and error codes the engine relies on,
// decoding with FFmpeg and playing through SDL2. Every call may be made from any thread;
// the last error code is kept per thread, as BASS_ErrorGetCode reports it.

#include <cstdint>

using BOOL = int;
using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using HSTREAM = DWORD;
using HPLUGIN = DWORD;
using HSYNC = DWORD;

// Called by the layer's sync thread (never by the device callback). For BASS_SYNC_END,
// data is 0 when the stream played to its end, and BASS_ERROR_TIMEOUT when the layer
// ended a playing stream whose decoder delivered nothing for BASS_STALL_SECONDS.
using SYNCPROC = void (*)(HSYNC handle, DWORD channel, DWORD data, void* user);

// Called by the layer's device watch thread with BASS_SYNC_DEV_FAIL or BASS_SYNC_DEV_BACK
// for an output device; reason says why it failed (empty with BASS_SYNC_DEV_BACK).
using DEVICESYNCPROC = void (*)(HSYNC handle, int device, DWORD type, const char* reason,
                                void* user);

// Called by a stream's decoder thread for BASS_StreamCreate: writes up to length bytes of
// samples into buffer and answers the bytes written, with BASS_STREAMPROC_END set on the
// last call.
using STREAMPROC = DWORD (*)(HSTREAM handle, void* buffer, DWORD length, void* user);
constexpr DWORD BASS_STREAMPROC_END = 0x80000000u;

// Error codes.
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_FORMAT = 6;
constexpr int BASS_ERROR_POSITION = 7;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_NOPLAY = 24;
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_TIMEOUT = 40;
constexpr int BASS_ERROR_FILEFORM = 41;
constexpr int BASS_ERROR_CODEC = 44;
constexpr int BASS_ERROR_UNKNOWN = -1;

// Options of BASS_SetConfig.
constexpr DWORD BASS_CONFIG_DEV_NONSTOP = 50;

// Flags of BASS_StreamCreate, BASS_StreamCreateFile and BASS_PluginLoad.
constexpr DWORD BASS_SAMPLE_FLOAT = 0x100;
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000;
constexpr DWORD BASS_STREAM_DECODE = 0x200000;
constexpr DWORD BASS_UNICODE = 0x80000000;

// A playing stream that gets no audio from its decoder for this long is ended.
constexpr int BASS_STALL_SECONDS = 2;

// Position modes.
constexpr DWORD BASS_POS_BYTE = 0;

// Channel attributes.
constexpr DWORD BASS_ATTRIB_VOL = 2;
// The level gain of a stream: a linear factor, 0 or more and possibly above 1, that
// multiplies the volume. A stream that is not playing takes a new gain at once, so a gain
// set before BASS_ChannelPlay applies from the first sample; a change while it plays
// glides there over BASS_GAIN_RAMP_FRAMES output frames, so it never clicks. 1 (the
// default) leaves every sample exactly as the volume alone gives it.
constexpr DWORD BASS_ATTRIB_GAIN = 0x10000;
constexpr int BASS_GAIN_RAMP_FRAMES = 2048;

// Sync types.
constexpr DWORD BASS_SYNC_END = 2;

// Answers of BASS_ChannelIsActive.
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;
constexpr DWORD BASS_ACTIVE_PAUSED_DEVICE = 4;

// Flag of BASS_ChannelGetData: the length is in bytes of 32-bit float samples.
constexpr DWORD BASS_DATA_FLOAT = 0x40000000;

// Devices of BASS_Init: -1 is the system's default output, 0 is no output at all (the
// mixer then runs only when BASS_MixerStep drives it), 1 and up the outputs
// BASS_GetDeviceInfo lists. A number keeps its name for the life of the process.
constexpr int BASS_DEVICE_DEFAULT = -1;
constexpr int BASS_DEVICE_NOSOUND = 0;

// Flags of BASS_DEVICEINFO.
constexpr DWORD BASS_DEVICE_ENABLED = 1;      // present now
constexpr DWORD BASS_DEVICE_DEFAULT_FLAG = 2; // the system's default output now
constexpr DWORD BASS_DEVICE_INIT = 4;         // initialised by BASS_Init

struct BASS_DEVICEINFO {
    const char* name;   // as SDL2 names it; valid until the process ends
    const char* driver; // SDL2's audio driver, for example "pulseaudio"
    DWORD flags;
};

// Device notices of BASS_SetDeviceSync.
constexpr DWORD BASS_SYNC_DEV_FAIL = 14; // the output stopped taking audio
constexpr DWORD BASS_SYNC_DEV_BACK = 15; // the output is playing again

// What BASS_ChannelGetInfo tells of a stream.
struct BASS_CHANNELINFO {
    DWORD freq;  // the file's own sample rate
    DWORD chans; // the file's own channel count
    DWORD flags; // the flags the stream was created with
};

struct BASS_PLUGINFORM {
    DWORD ctype;      // format number, unique within the plug-in
    const char* name; // for example "FLAC"
    const char* exts; // for example "*.flac"
};

struct BASS_PLUGININFO {
    DWORD version;
    DWORD formatc;
    const BASS_PLUGINFORM* formats;
};

// BASS_CONFIG_DEV_NONSTOP 1 keeps every output running while nothing plays; with 0 (the
// default) an output with no playing stream for a few seconds is paused, and the next
// BASS_ChannelPlay on it starts it again.
BOOL BASS_SetConfig(DWORD option, DWORD value);

// Each output device is its own SDL2 device with its own mixer, opened by the first
// BASS_Init of its number; while it is up, later calls answer false with
// BASS_ERROR_ALREADY and count one more user. Each successful or "already" call is
// balanced by one BASS_Free of that device; the last one closes it. While device 0 is up
// it is the layer's only output: BASS_Init of any device then counts a user of device 0.
// BASS_Init makes the device the calling thread's current device.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid);
// Frees one use of the calling thread's current device.
BOOL BASS_Free();
// The device the calling thread's streams are made on (until it sets another, the one
// initialised last by any thread). BASS_SetDevice fails with BASS_ERROR_INIT for a
// device that is not initialised.
BOOL BASS_SetDevice(DWORD device);
DWORD BASS_GetDevice();
// Answers the output numbered device (0: "No sound"), false with BASS_ERROR_DEVICE past
// the last one. Device 1 asks SDL2 afresh (a listing starts there), so unplugged devices
// lose BASS_DEVICE_ENABLED and new ones get the next numbers; the others answer from that.
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
// Device notices for an initialised output (never for device 0). When an open device
// stops taking audio (unplugged, its sink removed, the sound server gone), the layer
// notices it within a second: the streams on it stop where the sound stopped (their
// positions hold, BASS_ChannelIsActive answers BASS_ACTIVE_PAUSED_DEVICE), proc gets
// BASS_SYNC_DEV_FAIL, and the layer tries every second to open the device again by its
// name (the default output when it was the default). Once it is back, the streams go on
// from where they stopped and proc gets BASS_SYNC_DEV_BACK. After
// BASS_RemoveDeviceSync returns, proc is not called any more.
// The calling thread's current device: BASS_ACTIVE_PLAYING while it runs,
// BASS_ACTIVE_STALLED while it is paused for lack of anything to play,
// BASS_ACTIVE_PAUSED_DEVICE while it is lost, BASS_ACTIVE_STOPPED when not initialised.
DWORD BASS_IsStarted();
HSYNC BASS_SetDeviceSync(int device, DEVICESYNCPROC proc, void* user);
BOOL BASS_RemoveDeviceSync(HSYNC sync);
int BASS_ErrorGetCode();
DWORD BASS_GetVersion();

// file is UTF-16 (char16_t) with BASS_UNICODE, else UTF-8.
HPLUGIN BASS_PluginLoad(const void* file, DWORD flags);
const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle);
// handle 0: one release of every loaded plug-in (each load of the same file counts once).
BOOL BASS_PluginFree(HPLUGIN handle);

// Lengths are always exact (measured once per file version: see LengthCache.h),
// so BASS_STREAM_PRESCAN is accepted and changes nothing. mem must be false; offset and
// length must be 0. A stream with BASS_STREAM_DECODE never reaches the output and may be
// read with BASS_ChannelGetData on any thread.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// A stream of samples that proc makes (interleaved 32-bit float; BASS_SAMPLE_FLOAT must
// be set), played on the current device. Its length is unknown; it cannot be sought.
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC proc, void* user);
BOOL BASS_StreamFree(HSTREAM handle);

// Byte positions count 16-bit samples at the file's own rate and channel count.
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
// BASS_ATTRIB_VOL or BASS_ATTRIB_GAIN; a negative value is taken as 0.
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void* user);
// Queues next to start at the frame after handle's last one, inside the same output
// block and without a fade, so the two join sample for sample (each stream converts its
// own rate to the output's). next: a stopped stream other than handle, not decoding-only;
// its decoder has been filling its ring since it was created. 0 drops the queue. Replaces
// an earlier next of handle. handle's end notice still comes through the sync thread, once
// next is playing. While next waits, its decoder thread checks about every 100 ms that
// its path still names the readable file it opened: one deleted, replaced or made
// unreadable by then does not start. Freeing either stream drops the queue.
BOOL BASS_ChannelSetNext(DWORD handle, DWORD next);
// The stream that took over at handle's last end; 0 when none did (or before the end),
// and then BASS_ErrorGetCode is BASS_ERROR_FILEOPEN when the queued stream's file had
// gone, else BASS_OK (nothing was queued in time).
DWORD BASS_ChannelGetNext(DWORD handle);
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
DWORD BASS_ChannelIsActive(DWORD handle);
// Peak of the last ~20 ms delivered to the output, after the volume.
DWORD BASS_ChannelGetLevel(DWORD handle);

// Decoding streams only: decodes up to length bytes of interleaved float samples
// (BASS_DATA_FLOAT must be set) at the file's rate and channel count. Answers the bytes
// written, 0 at the end, -1 (all bits) on failure.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);

// The output format of the mixer: 32-bit float, stereo, at the rate given to BASS_Init.
constexpr DWORD BASS_MIXER_CHANNELS = 2;

// With device 0 up only: renders the next frames of output into buffer (interleaved
// stereo float), exactly as the device callback would, after waiting (up to a few
// seconds) until every playing stream has its data decoded. For tests and tools that
// check output sample by sample without a device or timing. False without device 0.
BOOL BASS_MixerStep(float* buffer, DWORD frames);

// Receives each block a device has rendered (interleaved stereo float at the output rate,
// after the volumes and the mix), on the device thread (the stepping thread for device 0).
// It must not lock, allocate or wait: it only copies the block away.
using OUTPUTTAPPROC = void (*)(const float* buffer, DWORD frames, void* user);

// Sets the tap of a device (-1: the default output; 0: the stepped mixer; 1 and up: a named
// output, as BASS_GetDeviceInfo counts them), replacing
// the one before; proc null removes it. Once it returns, the old tap is no longer running
// and is never called again. A tap stays set across BASS_Free and BASS_Init.
BOOL BASS_SetOutputTap(int device, OUTPUTTAPPROC proc, void* user);
// Adds a further listener to a device's blocks beside the tap that BASS_SetOutputTap sets
// (at most 3 of them per device); false when the device has no room. Removing takes the
// listener with the same proc and user away; once it returns it is never called again.
BOOL BASS_AddOutputTap(int device, OUTPUTTAPPROC proc, void* user);
BOOL BASS_RemoveOutputTap(int device, OUTPUTTAPPROC proc, void* user);
