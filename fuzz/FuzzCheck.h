#pragma once

#include "TremlowTypes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with a report when a property of the reader does not hold.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// The same paths in the same order.
inline bool SameFileNames(const TCartList& a, const TCartList& b) {
    if (a.Count() != b.Count())
        return false;
    for (int32_t i = 0; i < a.Count(); ++i)
        if (a.Item(i)->FileName != b.Item(i)->FileName)
            return false;
    return true;
}
