// SPDX-License-Identifier: Apache-2.0
// Caller-owned buffers as a host allocates them, exactly `size` bytes, with
// guard bytes behind them. Under AddressSanitizer the guard is poisoned too,
// so a write past the end stops the test at the faulty instruction.
#ifndef VXDMP_TESTS_GUARDED_BUFFER_H
#define VXDMP_TESTS_GUARDED_BUFFER_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VXDMP_TESTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXDMP_TESTS_ASAN 1
#endif
#endif
#ifdef VXDMP_TESTS_ASAN
#include <sanitizer/asan_interface.h>
#endif

class GuardedBuffer {
  public:
    static constexpr size_t kGuardSize = 64;
    static constexpr char kFill = '\xA5';
    static constexpr char kGuard = '\x5A';

    explicit GuardedBuffer(size_t size) : size_(size), storage_(new char[size + kGuardSize]) {
        std::memset(storage_.get(), kFill, size_);
        std::memset(storage_.get() + size_, kGuard, kGuardSize);
        poison(true);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer() { poison(false); }

    char* data() { return storage_.get(); }
    size_t size() const { return size_; }

    // The text up to the first NUL, or the whole buffer when there is none.
    std::string text() const { return std::string(storage_.get(), strnlen(storage_.get(), size_)); }
    std::string bytes() const { return std::string(storage_.get(), size_); }
    bool untouched() const { return bytes() == std::string(size_, kFill); }

    // Bytes between the terminating NUL and the end still hold the fill.
    bool tailUntouched() const {
        const size_t end = strnlen(storage_.get(), size_);
        return end < size_ && bytes().substr(end + 1) == std::string(size_ - end - 1, kFill);
    }

    bool guardIntact() {
        poison(false);
        const bool intact =
            std::string(storage_.get() + size_, kGuardSize) == std::string(kGuardSize, kGuard);
        poison(true);
        return intact;
    }

  private:
    void poison(bool on) {
#ifdef VXDMP_TESTS_ASAN
        if (on) {
            ASAN_POISON_MEMORY_REGION(storage_.get() + size_, kGuardSize);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(storage_.get() + size_, kGuardSize);
        }
#else
        (void)on;
#endif
    }

    size_t size_;
    std::unique_ptr<char[]> storage_;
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

    bool allGuardsIntact() {
        for (auto& b : buffers_) {
            if (!b->guardIntact()) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<std::unique_ptr<GuardedBuffer>> buffers_;
    std::vector<char*> pointers_;
};

#endif
