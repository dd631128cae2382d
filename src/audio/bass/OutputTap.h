#pragma once

#include "Bass.h"

namespace BassLayer {

// Device thread (or the stepping thread): hands a rendered block to the device's tap, if
// one is set. Never locks or allocates.
void CallOutputTap(int device, const float* buffer, DWORD frames);

} // namespace BassLayer
