#pragma once

#include "AudioEngine.h"

#include <memory>

// The factory function of both programs: an engine on the default output device.
std::unique_ptr<TAudioEngine> CreateBassEngine();
