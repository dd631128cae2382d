#pragma once

#include "Bass.h"

namespace BassLayer {

// Device thread (or the stepping thread): hands a rendered block to the device's tap, if
// one is set. Never locks or allocates.
void CallOutputTap(int device, const float* buffer, DWORD frames);
// Whether a tap is set on the device: a device with one never rests.
bool HasOutputTap(int device);
// Wakes the device if it rests (defined with the devices).
void WakeDevice(int device);

} // namespace BassLayer
