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

// Flags of BASS_StreamCreateFile and BASS_PluginLoad.
constexpr DWORD BASS_STREAM_PRESCAN = 0x20000;
constexpr DWORD BASS_STREAM_DECODE = 0x200000;
constexpr DWORD BASS_UNICODE = 0x80000000;

// A playing stream that gets no audio from its decoder for this long is ended.
constexpr int BASS_STALL_SECONDS = 2;

// Position modes.
constexpr DWORD BASS_POS_BYTE = 0;

// Channel attributes.
constexpr DWORD BASS_ATTRIB_VOL = 2;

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
// mixer then runs only when BASS_MixerStep drives it).
constexpr int BASS_DEVICE_DEFAULT = -1;
constexpr int BASS_DEVICE_NOSOUND = 0;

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

BOOL BASS_SetConfig(DWORD option, DWORD value);

// Opens the output the first time; while it is up, later calls answer false with
// BASS_ERROR_ALREADY and count one more user. Each successful or "already" call is
// balanced by one BASS_Free; the last one closes the output.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid);
BOOL BASS_Free();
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
BOOL BASS_StreamFree(HSTREAM handle);

// Byte positions count 16-bit samples at the file's own rate and channel count.
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void* user);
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

// With device 0 only: renders the next frames of output into buffer (interleaved
// stereo float), exactly as the device callback would, after waiting (up to a few
// seconds) until every playing stream has its data decoded. For tests and tools that
// check output sample by sample without a device or timing. False without device 0.
BOOL BASS_MixerStep(float* buffer, DWORD frames);
