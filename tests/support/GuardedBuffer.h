// SPDX-License-Identifier: Apache-2.0
// Caller-owned buffers as a host allocates them, exactly `size` bytes,
// filled with a pattern, each ending where an inaccessible page begins
// (GuardedMemory.h, the probe's own): a write past the end faults at the
// faulty instruction, and the test fails there.
#ifndef VXDMP_TESTS_GUARDED_BUFFER_H
#define VXDMP_TESTS_GUARDED_BUFFER_H

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GuardedMemory.h"

class GuardedBuffer {
  public:
    static constexpr char kFill = '\xA5';

    explicit GuardedBuffer(size_t size) : size_(size) {
        if (!memory_.allocate(size)) {
            throw std::bad_alloc();
        }
        std::memset(memory_.data(), kFill, size_);
    }

    char* data() { return memory_.data(); }
    size_t size() const { return size_; }

    // The text up to the first NUL, or the whole buffer when there is none.
    std::string text() const { return std::string(memory_.data(), strnlen(memory_.data(), size_)); }
    std::string bytes() const { return std::string(memory_.data(), size_); }
    bool untouched() const { return bytes() == std::string(size_, kFill); }

    // Bytes between the terminating NUL and the end still hold the fill.
    bool tailUntouched() const {
        const size_t end = strnlen(memory_.data(), size_);
        return end < size_ && bytes().substr(end + 1) == std::string(size_ - end - 1, kFill);
    }

  private:
    probe::GuardedMemory memory_;
    size_t size_;
};

// An array of device-name buffers, as the host passes `devices` or `paths`.
class GuardedBufferList {
  public:
    GuardedBufferList(size_t count, size_t size) {
        for (size_t i = 0; i < count; ++i) {
            buffers_.push_back(std::make_unique<GuardedBuffer>(size));
            pointers_.push_back(buffers_.back()->data());
        }
    }
    char** pointers() { return pointers_.data(); }
    GuardedBuffer& operator[](size_t i) { return *buffers_[i]; }
    size_t size() const { return buffers_.size(); }

  private:
    std::vector<std::unique_ptr<GuardedBuffer>> buffers_;
    std::vector<char*> pointers_;
};

#endif
