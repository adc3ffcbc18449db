// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_BUFFER_CAPACITY_H
#define VXDMP_BUFFER_CAPACITY_H

#include <cstdint>

// The number of buffers a host's count offers. A negative count offers none:
// a listing that finds nothing then stores 0 and succeeds, and one that finds
// entries asks for them, instead of leaving a negative count beside the
// success code.
inline int32_t usableCapacity(int32_t count) {
    return count < 0 ? 0 : count;
}

#endif
