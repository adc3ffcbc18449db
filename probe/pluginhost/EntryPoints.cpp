// SPDX-License-Identifier: Apache-2.0
#include "EntryPoints.h"

namespace probe {
namespace {

// Turns an entry point into its name or shape, and a number into an entry point. The table and the
// enum expand one macro list, so an enumerator's value is the index of its row.
struct Row {
    const char* name;
    EntryShape shape;
};

constexpr Row kRows[] = {
#define MPIO_ENTRY_POINT_ROW(name, shape) {#name, EntryShape::shape},
    MPIO_ENTRY_POINTS(MPIO_ENTRY_POINT_ROW)
#undef MPIO_ENTRY_POINT_ROW
};

}  // namespace

const char* entryPointName(EntryPoint entry) {
    return kRows[static_cast<size_t>(entry)].name;
}

EntryShape shapeOf(EntryPoint entry) {
    return kRows[static_cast<size_t>(entry)].shape;
}

bool entryPointNumbered(uint8_t value, EntryPoint& entry) {
    if (value >= kEntryPointCount) {
        // With nine rows, 8 passes and 9 stops here, leaving entry unwritten.
        return false;
    }
    entry = static_cast<EntryPoint>(value);
    return true;
}

}  // namespace probe
