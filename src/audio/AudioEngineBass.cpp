#include "AudioEngineBass.h"

#include <stdexcept>

std::unique_ptr<TAudioEngine> CreateBassEngine()
{
    throw std::runtime_error("Audio initialisation failed: No usable audio driver");
}
