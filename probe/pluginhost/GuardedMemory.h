// SPDX-License-Identifier: Apache-2.0
// Memory that ends where an inaccessible page begins, so that a write past
// its end faults at once, in the writer, instead of corrupting whatever
// lies behind. What hands buffers to a plug-in (the probe, the fuzz
// targets, the tests) allocates them here.
#ifndef MPIO_PROBE_GUARDED_MEMORY_H
#define MPIO_PROBE_GUARDED_MEMORY_H

#include <cstddef>

namespace probe {

class GuardedMemory {
  public:
    GuardedMemory() = default;
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;
    GuardedMemory(GuardedMemory&& other) noexcept;
    GuardedMemory& operator=(GuardedMemory&& other) noexcept;
    ~GuardedMemory();

    // `size` bytes of zeros whose last byte stands just before the guard
    // page. False, holding nothing, when the memory cannot be had or the
    // guard cannot be set: a buffer without its guard would hide the very
    // overrun it exists to catch.
    bool allocate(size_t size);
    char* data() const { return start_; }
    size_t size() const { return size_; }
    // Every byte reads as zero again. Untouched pages cost nothing, so
    // clearing a large, little-used block is cheap.
    void clear();

  private:
    void release();
    void* base_ = nullptr;
    size_t span_ = 0;  // the mapping, guard page included
    char* start_ = nullptr;
    size_t size_ = 0;
};

}  // namespace probe

#endif
