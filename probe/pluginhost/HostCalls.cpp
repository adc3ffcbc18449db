// SPDX-License-Identifier: Apache-2.0
#include "HostCalls.h"

#include "RunningCall.h"

#include <cxxabi.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <typeinfo>

namespace probe {
namespace {

// Enough buffers for the largest real servers, so that a listing runs once:
// a plug-in that needs more buffers than it was given repeats the whole
// discovery when called again. Where the address space is too tight for
// them, fewer are offered.
constexpr int32_t kFirstDeviceCapacity = 4096;
constexpr int32_t kFirstPathCapacity = 256;
constexpr int32_t kSmallestCapacity = 16;
// The volume manager can change between two calls; give up growing after a
// few rounds rather than chase it forever.
constexpr int kMaxRounds = 8;
// 64 MiB of buffers. A plug-in asking for more is taken to be wrong rather
// than to manage a server with millions of multipath devices.
constexpr int32_t kMaxEntries = 65536;
constexpr int32_t kFailed = -1;

// The longest vendor name read; a plug-in's text without a NUL in as many
// bytes is taken to be no name at all.
constexpr size_t kMaxVendorName = 4096;

// Memory that ends where an inaccessible page begins, so that a plug-in
// writing past the last buffer stops at once instead of corrupting the
// probe.
class GuardedMemory {
  public:
    GuardedMemory() = default;
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;
    ~GuardedMemory() {
        if (base_ != nullptr) {
            munmap(base_, span_);
        }
    }
    // Fills `size` bytes with NULs; false when the memory cannot be had.
    bool allocate(size_t size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t data = (size + page - 1) / page * page;
        void* base =
            mmap(nullptr, data + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            return false;
        }
        base_ = base;
        span_ = data + page;
        mprotect(static_cast<char*>(base) + data, page, PROT_NONE);
        start_ = static_cast<char*>(base) + data - size;
        return true;
    }
    char* data() { return start_; }

  private:
    void* base_ = nullptr;
    size_t span_ = 0;
    char* start_ = nullptr;
};

class ErrorBuffer {
  public:
    ErrorBuffer() {
        if (!memory_.allocate(MAXMPIOERRORLEN)) {
            throw std::bad_alloc();
        }
    }
    char* data() { return memory_.data(); }
    bool empty() { return data()[0] == '\0'; }
    bool terminated() { return std::memchr(data(), '\0', MAXMPIOERRORLEN) != nullptr; }
    std::string text() { return std::string(data(), strnlen(data(), MAXMPIOERRORLEN)); }

  private:
    GuardedMemory memory_;
};

class NameBuffers {
  public:
    bool allocate(int32_t count) {
        if (!memory_.allocate(static_cast<size_t>(count) * MAXMPIOPATHLEN)) {
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            pointers_.push_back(memory_.data() + static_cast<size_t>(i) * MAXMPIOPATHLEN);
        }
        return true;
    }
    char** pointers() { return pointers_.data(); }
    int32_t capacity() const { return static_cast<int32_t>(pointers_.size()); }
    // The index of the first of `count` buffers without a NUL, or -1.
    int32_t firstUnterminated(int32_t count) const {
        for (int32_t i = 0; i < count; ++i) {
            if (std::memchr(pointers_[static_cast<size_t>(i)], '\0', MAXMPIOPATHLEN) == nullptr) {
                return i;
            }
        }
        return -1;
    }
    std::vector<std::string> first(int32_t count) const {
        std::vector<std::string> names;
        names.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const char* name = pointers_[static_cast<size_t>(i)];
            names.emplace_back(name, strnlen(name, MAXMPIOPATHLEN));
        }
        return names;
    }

  private:
    GuardedMemory memory_;
    std::vector<char*> pointers_;
};

Outcome broken(const char* entryPoint, const std::string& what) {
    return Outcome{false, std::string(kInterfaceBroken) + entryPoint + " " + what, true};
}

// Runs one call of the plug-in. Whatever it throws ends here: an exception
// crossing a C interface is itself a breach of it.
template <typename Call>
bool guarded(const char* entryPoint, Call call, int32_t& result, Outcome& outcome) {
    const RunningCall running(entryPoint);
    try {
        result = call();
        return true;
    } catch (const std::bad_alloc&) {
        // Memory ran out, as the interface allows it to: the probe's own
        // handler says so.
        throw;
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        int status = 0;
        const std::unique_ptr<char, void (*)(void*)> name(
            type != nullptr ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &status)
                            : nullptr,
            std::free);
        outcome =
            broken(entryPoint, std::string("threw an exception of type ") + (name   ? name.get()
                                                                             : type ? type->name()
                                                                                    : "unknown"));
        return false;
    }
}

// A failure's result with the text that must come with it.
Outcome failure(const char* entryPoint, ErrorBuffer& error) {
    if (!error.terminated()) {
        return broken(entryPoint, "failed with an error text that has no terminating NUL in " +
                                      std::to_string(MAXMPIOERRORLEN) + " bytes");
    }
    if (error.empty()) {
        return broken(entryPoint, "failed without an error text");
    }
    return Outcome{false, error.text(), false};
}

// Calls `call(buffers, &count, errorText)` with growing capacities until the
// entries fit. `call` returns the entry point's result.
template <typename Call>
Outcome collect(const char* entryPoint, int32_t firstCapacity, Call call,
                std::vector<std::string>& names) {
    int32_t wanted = firstCapacity;
    for (int round = 0; round < kMaxRounds; ++round) {
        NameBuffers buffers;
        int32_t capacity = wanted;
        while (!buffers.allocate(capacity)) {
            if (capacity <= kSmallestCapacity || round > 0) {
                throw std::bad_alloc();
            }
            capacity /= 4;
        }
        ErrorBuffer error;
        int32_t count = capacity;
        int32_t result = 0;
        Outcome outcome;
        if (!guarded(
                entryPoint, [&] { return call(buffers.pointers(), &count, error.data()); }, result,
                outcome)) {
            return outcome;
        }
        if (result == kFailed) {
            return failure(entryPoint, error);
        }
        if (result < 0) {
            return broken(entryPoint, "returned " + std::to_string(result) +
                                          ", which is neither a count nor -1");
        }
        if (result == 0) {
            if (count < 0 || count > capacity) {
                return broken(entryPoint, "stored a count of " + std::to_string(count) + " for " +
                                              std::to_string(capacity) + " buffers");
            }
            const int32_t bad = buffers.firstUnterminated(count);
            if (bad >= 0) {
                return broken(entryPoint, "left buffer " + std::to_string(bad) +
                                              " without a terminating NUL in " +
                                              std::to_string(MAXMPIOPATHLEN) + " bytes");
            }
            names = buffers.first(count);
            return Outcome{};
        }
        if (result <= capacity) {
            return broken(entryPoint, "asked for " + std::to_string(result) +
                                          " buffers when it was given " + std::to_string(capacity));
        }
        if (result > kMaxEntries) {
            return Outcome{false,
                           "the plug-in asks for " + std::to_string(result) +
                               " buffers, more than the " + std::to_string(kMaxEntries) +
                               " the probe offers; its answer cannot be right",
                           true};
        }
        wanted = result;
    }
    return Outcome{false, "the number of entries kept changing; try again"};
}

}  // namespace

Outcome vendorName(const Plugin& plugin, std::string& vendor) {
    const char* name = nullptr;
    int32_t unused = 0;
    Outcome outcome;
    size_t length = 0;
    // The name is read while the marker stands, so that a pointer into
    // nothing ends as the plug-in's fault.
    if (!guarded(
            "getVendorName",
            [&] {
                name = plugin.getVendorName();
                length = name != nullptr ? strnlen(name, kMaxVendorName) : 0;
                return 0;
            },
            unused, outcome)) {
        return outcome;
    }
    if (name == nullptr) {
        return broken("getVendorName", "returned a null pointer");
    }
    if (length == kMaxVendorName) {
        return broken("getVendorName", "returned a text with no terminating NUL in " +
                                           std::to_string(kMaxVendorName) + " bytes");
    }
    vendor.assign(name, length);
    return Outcome{};
}

Outcome listDevices(const Plugin& plugin, std::vector<std::string>& devices) {
    return collect(
        "getMPIODevices", kFirstDeviceCapacity,
        [&](char** buffers, int32_t* count, char* error) {
            return plugin.getMPIODevices(nullptr, buffers, count, nullptr, error);
        },
        devices);
}

Outcome listPaths(const Plugin& plugin, const std::string& device,
                  std::vector<std::string>& paths) {
    return collect(
        "getUnderlyingDevices", kFirstPathCapacity,
        [&](char** buffers, int32_t* count, char* error) {
            return plugin.getUnderlyingDevices(nullptr, device.c_str(), buffers, count, nullptr,
                                               error);
        },
        paths);
}

Outcome askMultipath(const Plugin& plugin, const std::string& device, bool& multipath) {
    multipath = false;
    ErrorBuffer error;
    int32_t result = 0;
    Outcome outcome;
    if (!guarded(
            "isMPIODevice",
            [&] { return plugin.isMPIODevice(nullptr, device.c_str(), nullptr, error.data()); },
            result, outcome)) {
        return outcome;
    }
    if (result != 0 && result != 1) {
        return broken("isMPIODevice", "returned " + std::to_string(result) + ", not 0 or 1");
    }
    // A failure shows only in the error text: the result is 0 either way.
    if (!error.empty()) {
        if (result == 1) {
            return broken("isMPIODevice", "returned 1 and an error text");
        }
        return failure("isMPIODevice", error);
    }
    multipath = result == 1;
    return Outcome{};
}

Outcome takeOffline(const Plugin& plugin, const std::string& device) {
    ErrorBuffer error;
    int32_t result = 0;
    Outcome outcome;
    if (!guarded(
            "deleteMPIODevice",
            [&] { return plugin.deleteMPIODevice(nullptr, device.c_str(), nullptr, error.data()); },
            result, outcome)) {
        return outcome;
    }
    if (result == kFailed) {
        return failure("deleteMPIODevice", error);
    }
    if (result != 0) {
        return broken("deleteMPIODevice", "returned " + std::to_string(result) + ", not 0 or -1");
    }
    return Outcome{};
}

}  // namespace probe
