// The same build as WidgetIncludeProbe.cpp with a header of the core: it compiles, so the
// failure of that one is the missing widget headers.
#include "Playout.h"

int CoreIncludeProbe() {
    return static_cast<int>(sizeof(TPlayout*));
}
