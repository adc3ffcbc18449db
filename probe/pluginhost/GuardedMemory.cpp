// SPDX-License-Identifier: Apache-2.0
#include "GuardedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace probe {

// Maps zeroed pages with an inaccessible one behind them and sets the caller's bytes flush against
// it, so a write one byte past the end faults. The object owns its mapping: allocate, move
// assignment and the destructor all release the old one first, so a failed allocate leaves the
// object empty.
GuardedMemory::GuardedMemory(GuardedMemory&& other) noexcept {
    *this = std::move(other);
}

GuardedMemory& GuardedMemory::operator=(GuardedMemory&& other) noexcept {
    if (this != &other) {
        release();
        // After release these fields are null, so the swap leaves other with nothing to unmap.
        std::swap(base_, other.base_);
        std::swap(span_, other.span_);
        std::swap(start_, other.start_);
        std::swap(size_, other.size_);
    }
    return *this;
}

GuardedMemory::~GuardedMemory() {
    release();
}

void GuardedMemory::release() {
    if (base_ != nullptr) {
        munmap(base_, span_);
    }
    base_ = nullptr;
    span_ = 0;
    start_ = nullptr;
    size_ = 0;
}

bool GuardedMemory::allocate(size_t size) {
    release();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - 2 * page) {
        return false;
    }
    // Rounded up to whole pages: with pages of 4096, 5000 bytes take 8192 and start_ lies 3192
    // bytes in.
    const size_t data = (size + page - 1) / page * page;
    void* base =
        mmap(nullptr, data + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return false;
    }
    if (mprotect(static_cast<char*>(base) + data, page, PROT_NONE) != 0) {
        munmap(base, data + page);
        return false;
    }
    base_ = base;
    span_ = data + page;
    start_ = static_cast<char*>(base) + data - size;
    size_ = size;
    return true;
}

void GuardedMemory::clear() {
    if (base_ == nullptr) {
        return;
    }
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Private anonymous pages given back read as zeros.
    if (madvise(base_, span_ - page, MADV_DONTNEED) != 0) {
        std::memset(start_, 0, size_);
    }
}

}  // namespace probe
