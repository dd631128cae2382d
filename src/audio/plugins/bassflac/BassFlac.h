#pragma once

// The plug-in's decoder on bytes in memory, for the fuzz target: the same metadata
// reading, length checks and decoding as a file gets. The bytes must outlive the decoder.

#include "BassPlugin.h"

#include <cstddef>
#include <cstdint>

BassPluginDecoder* BassFlacOpenMemory(const std::uint8_t* data, std::size_t size,
                                      BassPluginStreamInfo* info, int* error);
int32_t BassFlacRead(BassPluginDecoder* decoder, float* out, int32_t maxFrames);
int BassFlacSeek(BassPluginDecoder* decoder, int64_t frame);
void BassFlacClose(BassPluginDecoder* decoder);
