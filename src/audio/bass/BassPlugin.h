#pragma once

/* The interface between the BASS-call layer and its format plug-ins.
 *
 * A plug-in is a shared library named "bass?*.so" ("bass?*.dll" on Windows) in the
 * program folder. It exports one C function, BassPluginEntry, that describes the formats
 * it reads and opens decoders for them. The layer calls a decoder from one thread at a
 * time, but different decoders from different threads at once, so a plug-in keeps no
 * state outside its decoders. Plain C, so a plug-in needs nothing of the program.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BASS_PLUGIN_INTERFACE_VERSION 1
#define BASS_PLUGIN_ENTRY_NAME "BassPluginEntry"

#if defined(_WIN32)
#define BASS_PLUGIN_EXPORT __declspec(dllexport)
#else
#define BASS_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

typedef struct BassPluginFormat {
    const char* Name;       /* for example "FLAC" */
    const char* Extensions; /* for example "*.flac", several separated by ";" */
} BassPluginFormat;

typedef struct BassPluginStreamInfo {
    uint32_t Rate;     /* frames per second */
    uint32_t Channels; /* 1 or more */
    int64_t Frames;    /* exact length in frames, -1 when unknown */
} BassPluginStreamInfo;

/* Answers of Open, as the layer's error codes. */
#define BASS_PLUGIN_NOT_MINE 41 /* not a file of this plug-in (or damaged) */
#define BASS_PLUGIN_FILEOPEN 2  /* the file cannot be opened */

typedef struct BassPluginDecoder BassPluginDecoder;

typedef struct BassPlugin {
    uint32_t InterfaceVersion; /* BASS_PLUGIN_INTERFACE_VERSION */
    uint32_t FormatCount;
    const BassPluginFormat* Formats;

    /* Opens a decoder on the file (UTF-8 path) when its content is of one of the formats,
     * filling info. Answers null with *error set otherwise. */
    BassPluginDecoder* (*Open)(const char* path, BassPluginStreamInfo* info, int* error);
    /* Decodes up to maxFrames frames of interleaved float samples into out. Answers the
     * frames written, 0 at the end of the stream, -1 on a decoding error. */
    int32_t (*Read)(BassPluginDecoder* decoder, float* out, int32_t maxFrames);
    /* Makes the next Read start exactly at frame. Answers 0 on failure. */
    int (*Seek)(BassPluginDecoder* decoder, int64_t frame);
    void (*Close)(BassPluginDecoder* decoder);
} BassPlugin;

typedef const BassPlugin* (*BassPluginEntryFunction)(void);

#ifdef __cplusplus
}
#endif
