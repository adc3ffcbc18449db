#include "HostCalls.h"

#include <cstring>

namespace probe {
namespace {

constexpr int32_t kFirstCapacity = 4;
// The volume manager can change between two calls; give up growing after a
// few rounds rather than chase it forever.
constexpr int kMaxRounds = 8;
// 64 MiB of buffers. A plug-in asking for more is taken to be wrong rather
// than to manage a server with millions of multipath devices.
constexpr int32_t kMaxEntries = 65536;

class ErrorBuffer {
  public:
    ErrorBuffer() { std::memset(text_, 0, sizeof text_); }
    char* data() { return text_; }
    bool empty() const { return text_[0] == '\0'; }
    std::string text() const { return std::string(text_, strnlen(text_, sizeof text_)); }

  private:
    char text_[MAXMPIOERRORLEN];
};

class NameBuffers {
  public:
    explicit NameBuffers(int32_t count)
        : storage_(static_cast<size_t>(count) * MAXMPIOPATHLEN, '\0') {
        for (int32_t i = 0; i < count; ++i) {
            pointers_.push_back(&storage_[static_cast<size_t>(i) * MAXMPIOPATHLEN]);
        }
    }
    char** pointers() { return pointers_.data(); }
    std::vector<std::string> first(int32_t count) const {
        std::vector<std::string> names;
        names.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            names.emplace_back(pointers_[static_cast<size_t>(i)],
                               strnlen(pointers_[static_cast<size_t>(i)], MAXMPIOPATHLEN));
        }
        return names;
    }

  private:
    std::vector<char> storage_;
    std::vector<char*> pointers_;
};

// Calls `call(buffers, &count, errorText)` with growing capacities until the
// entries fit. `call` returns the entry point's result.
template <typename Call>
Outcome collect(Call call, std::vector<std::string>& names) {
    int32_t capacity = kFirstCapacity;
    for (int round = 0; round < kMaxRounds; ++round) {
        NameBuffers buffers(capacity);
        ErrorBuffer error;
        int32_t count = capacity;
        const int32_t result = call(buffers.pointers(), &count, error.data());
        if (result < 0) {
            return Outcome{false, error.text()};
        }
        if (result == 0) {
            names = buffers.first(count);
            return Outcome{};
        }
        if (result > kMaxEntries) {
            return Outcome{false, "the plug-in asks for " + std::to_string(result) +
                                      " buffers, more than the " + std::to_string(kMaxEntries) +
                                      " the probe offers; its answer cannot be right"};
        }
        capacity = result;
    }
    return Outcome{false, "the number of entries kept changing; try again"};
}

}  // namespace

Outcome listDevices(const Plugin& plugin, std::vector<std::string>& devices) {
    return collect(
        [&](char** buffers, int32_t* count, char* error) {
            return plugin.getMPIODevices(nullptr, buffers, count, nullptr, error);
        },
        devices);
}

Outcome listPaths(const Plugin& plugin, const std::string& device,
                  std::vector<std::string>& paths) {
    return collect(
        [&](char** buffers, int32_t* count, char* error) {
            return plugin.getUnderlyingDevices(nullptr, device.c_str(), buffers, count, nullptr,
                                               error);
        },
        paths);
}

Outcome askMultipath(const Plugin& plugin, const std::string& device, bool& multipath) {
    ErrorBuffer error;
    multipath = plugin.isMPIODevice(nullptr, device.c_str(), nullptr, error.data()) == 1;
    // A failure shows only in the error text: the result is 0 either way.
    if (!error.empty()) {
        return Outcome{false, error.text()};
    }
    return Outcome{};
}

Outcome takeOffline(const Plugin& plugin, const std::string& device) {
    ErrorBuffer error;
    if (plugin.deleteMPIODevice(nullptr, device.c_str(), nullptr, error.data()) != 0) {
        return Outcome{false, error.text()};
    }
    return Outcome{};
}

}  // namespace probe
