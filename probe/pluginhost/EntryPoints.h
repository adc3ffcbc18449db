// SPDX-License-Identifier: Apache-2.0
// The entry points of the interface, in the order the header declares
// them: the one list from which the probe's resolve list, the functions it
// holds, their names, the requests its host process takes and the frames
// that name them are all made. A tenth entry point is a row here; the
// compiler then names every switch that must learn it.
#ifndef MPIO_PROBE_ENTRY_POINTS_H
#define MPIO_PROBE_ENTRY_POINTS_H

#include <cstddef>
#include <cstdint>

// X(NAME, SHAPE): SHAPE is how the probe calls it (EntryShape below).
#define MPIO_ENTRY_POINTS(X)               \
    X(getVendorName, vendorName)           \
    X(init, fixedAnswer)                   \
    X(refreshMPIO, fixedAnswer)            \
    X(isPartitionDevice, fixedAnswer)      \
    X(getPartitionDevices, partitionCount) \
    X(getMPIODevices, deviceListing)       \
    X(isMPIODevice, deviceQuestion)        \
    X(getUnderlyingDevices, pathListing)   \
    X(deleteMPIODevice, deviceQuestion)

namespace probe {

enum class EntryPoint : uint8_t {
#define MPIO_ENTRY_POINT_ENUMERATOR(name, shape) name,
    MPIO_ENTRY_POINTS(MPIO_ENTRY_POINT_ENUMERATOR)
#undef MPIO_ENTRY_POINT_ENUMERATOR
};

// How an entry point is called and what it leaves.
enum class EntryShape : uint8_t {
    vendorName,      // no arguments; returns the address of a text
    fixedAnswer,     // context and ignored pointers; returns 0
    partitionCount,  // ... and a count it stores 0 in
    deviceListing,   // a buffer list, the error buffer
    pathListing,     // a device path, a buffer list, the error buffer
    deviceQuestion,  // a device path and the error buffer
};

constexpr EntryPoint kEntryPoints[] = {
#define MPIO_ENTRY_POINT_VALUE(name, shape) EntryPoint::name,
    MPIO_ENTRY_POINTS(MPIO_ENTRY_POINT_VALUE)
#undef MPIO_ENTRY_POINT_VALUE
};
constexpr size_t kEntryPointCount = sizeof kEntryPoints / sizeof kEntryPoints[0];

const char* entryPointName(EntryPoint entry);
EntryShape shapeOf(EntryPoint entry);

// The entry point numbered `value`, as a frame carries it; false for a
// number that names none.
bool entryPointNumbered(uint8_t value, EntryPoint& entry);

// Whether it takes a device path, and whether it fills a buffer list.
inline bool takesDevice(EntryPoint entry) {
    return shapeOf(entry) == EntryShape::pathListing ||
           shapeOf(entry) == EntryShape::deviceQuestion;
}
inline bool isListing(EntryPoint entry) {
    return shapeOf(entry) == EntryShape::deviceListing || shapeOf(entry) == EntryShape::pathListing;
}

}  // namespace probe

#endif
