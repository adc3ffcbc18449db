// SPDX-License-Identifier: Apache-2.0
// What a plug-in's entry point left behind, read back exactly as it lies:
// the facts, before anything is judged. The host side fills them in the
// process that calls the plug-in; the probe judges them against the
// interface (InterfaceRules.h), in another process or the same one.
#ifndef MPIO_PROBE_ANSWERS_H
#define MPIO_PROBE_ANSWERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "EntryPoints.h"

namespace probe {

// A text read out of a buffer within its bound: the bytes before the first
// NUL, or every byte of the bound when it holds none.
struct BoundedText {
    std::string bytes;
    bool terminated = true;
};

struct Answer {
    // How the call ended; noBuffers: it was not made, since the buffers
    // asked for could not be had.
    enum class End : uint8_t { returned, threw, outOfMemory, noBuffers };
    End end = End::returned;
    std::string thrownType;  // when it threw: the exception's type, demangled

    int32_t result = 0;
    // Listings: the buffers offered, the count as the plug-in left it, and
    // the names of the first min(count, capacity) buffers when the call
    // returned 0 with a count in range.
    int32_t capacity = 0;
    int32_t count = 0;
    // The first buffer whose address the plug-in overwrote in the array it
    // was given, or -1.
    int32_t replacedAddress = -1;
    std::vector<BoundedText> names;
    // The error buffer, for the entry points that have one.
    BoundedText error;
    // getVendorName.
    bool vendorIsNull = false;
    BoundedText vendor;
};

// How many names follow a listing's answer: those the probe may read.
size_t namesToRead(const Answer& answer);

}  // namespace probe

#endif
