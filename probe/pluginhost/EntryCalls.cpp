// SPDX-License-Identifier: Apache-2.0
#include "EntryCalls.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

#include "ProcessState.h"

namespace probe {
namespace {

// Where the address space is too tight for all the buffers asked for,
// fewer are offered, down to this many.
constexpr int32_t kFewestEntries = 16;

BoundedText boundedText(const char* data, size_t bound) {
    const size_t length = strnlen(data, bound);
    return BoundedText{std::string(data, length), length < bound};
}

}  // namespace

void describeCurrentException(std::string& type, std::string& what) {
    const std::type_info* thrown = abi::__cxa_current_exception_type();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        thrown != nullptr ? abi::__cxa_demangle(thrown->name(), nullptr, nullptr, &status)
                          : nullptr,
        std::free);
    type = name ? name.get() : thrown != nullptr ? thrown->name() : "unknown";
    try {
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
        what.clear();
    }
}

void EntryCalls::clearWritten() {
    const char* first = addresses_.empty() ? nullptr : addresses_.front();
    if (offeredWritten_) {
        names_.clear();
    } else if (first != nullptr) {
        // Each name read, up to its NUL: the rest of its buffer was never
        // read, and reads as zero still.
        for (size_t i = 0; i < namesWritten_; ++i) {
            char* name = const_cast<char*>(first) + i * MAXMPIOPATHLEN;
            std::memset(name, 0,
                        std::min<size_t>(strnlen(name, MAXMPIOPATHLEN) + 1, MAXMPIOPATHLEN));
        }
    }
    namesWritten_ = 0;
    offeredWritten_ = false;
}

bool EntryCalls::offer(int32_t capacity, bool exact) {
    if (capacity <= placed_ && names_.data() != nullptr) {
        clearWritten();
    } else {
        namesWritten_ = 0;
        offeredWritten_ = false;
        int32_t tried = capacity;
        while (!names_.allocate(static_cast<size_t>(tried) * MAXMPIOPATHLEN)) {
            if (exact || tried <= kFewestEntries) {
                placed_ = 0;
                return false;
            }
            tried = tried / 16 < kFewestEntries ? kFewestEntries : tried / 16;
        }
        placed_ = tried;
        capacity = tried;
    }
    // The buffers end at the guard, so the last one offered meets it. The
    // addresses are laid out again only when the layout changes: those the
    // plug-in overwrote are put back after each call (see listing).
    char* first = names_.data() + static_cast<size_t>(placed_ - capacity) * MAXMPIOPATHLEN;
    if (addresses_.size() != static_cast<size_t>(capacity) ||
        (capacity > 0 && addresses_.front() != first)) {
        addresses_.resize(static_cast<size_t>(capacity));
        for (size_t i = 0; i < addresses_.size(); ++i) {
            addresses_[i] = first + i * MAXMPIOPATHLEN;
        }
    }
    return true;
}

template <typename Call>
void EntryCalls::run(Answer& answer, Call call) {
    if (error_.data() == nullptr && !error_.allocate(MAXMPIOERRORLEN)) {
        throw std::bad_alloc();
    }
    std::memset(error_.data(), 0, MAXMPIOERRORLEN);
    // An exception crossing a C interface is itself a breach of it: it ends
    // here, whatever it is, and is reported by its type.
    try {
        answer.result = call();
    } catch (const std::bad_alloc&) {
        answer.end = Answer::End::outOfMemory;
    } catch (...) {
        answer.end = Answer::End::threw;
        std::string what;
        describeCurrentException(answer.thrownType, what);
    }
}

void EntryCalls::readError(Answer& answer) {
    answer.error = boundedText(error_.data(), MAXMPIOERRORLEN);
}

Answer EntryCalls::listing(EntryPoint entry, const std::string& device, int32_t capacity,
                           bool exact) {
    Answer answer;
    if (!offer(capacity, exact)) {
        answer.end = Answer::End::noBuffers;
        answer.capacity = capacity;
        return answer;
    }
    answer.capacity = static_cast<int32_t>(addresses_.size());
    int32_t count = answer.capacity;
    const RunningCall running(entryPointName(entry));
    run(answer, [&] {
        return entry == EntryPoint::getMPIODevices
                   ? plugin_.getMPIODevices(nullptr, addresses_.data(), &count, nullptr,
                                            error_.data())
                   : plugin_.getUnderlyingDevices(nullptr, device.c_str(), addresses_.data(),
                                                  &count, nullptr, error_.data());
    });
    answer.count = count;
    readError(answer);
    const size_t names = namesToRead(answer);
    // A listing that returned its names is taken to have written no more;
    // any other may have written every buffer offered.
    namesWritten_ = names;
    offeredWritten_ = answer.end != Answer::End::returned || answer.result != 0;
    const char* first =
        names_.data() + static_cast<size_t>(placed_ - answer.capacity) * MAXMPIOPATHLEN;
    answer.names.reserve(names);
    for (size_t i = 0; i < names; ++i) {
        const char* own = first + i * MAXMPIOPATHLEN;
        if (addresses_[i] != own) {
            if (answer.replacedAddress < 0) {
                answer.replacedAddress = static_cast<int32_t>(i);
            }
            addresses_[i] = const_cast<char*>(own);
        }
        answer.names.push_back(boundedText(own, MAXMPIOPATHLEN));
    }
    return answer;
}

Answer EntryCalls::multipath(const std::string& device) {
    Answer answer;
    const RunningCall running("isMPIODevice");
    run(answer,
        [&] { return plugin_.isMPIODevice(nullptr, device.c_str(), nullptr, error_.data()); });
    readError(answer);
    return answer;
}

Answer EntryCalls::offline(const std::string& device) {
    Answer answer;
    const RunningCall running("deleteMPIODevice");
    run(answer,
        [&] { return plugin_.deleteMPIODevice(nullptr, device.c_str(), nullptr, error_.data()); });
    readError(answer);
    return answer;
}

Answer EntryCalls::call(EntryPoint entry, const std::string& device, int32_t capacity, bool exact) {
    switch (entry) {
        case EntryPoint::getVendorName:
            return vendorName();
        case EntryPoint::init:
        case EntryPoint::refreshMPIO:
        case EntryPoint::isPartitionDevice:
            return fixedAnswer(entry);
        case EntryPoint::getPartitionDevices:
            return partitionCount();
        case EntryPoint::isMPIODevice:
            return multipath(device);
        case EntryPoint::deleteMPIODevice:
            return offline(device);
        case EntryPoint::getMPIODevices:
        case EntryPoint::getUnderlyingDevices:
            break;
    }
    return listing(entry, device, capacity, exact);
}

Answer EntryCalls::fixedAnswer(EntryPoint entry) {
    Answer answer;
    const RunningCall running(entryPointName(entry));
    run(answer, [&] {
        return entry == EntryPoint::init ? plugin_.init(nullptr, nullptr, nullptr)
               : entry == EntryPoint::refreshMPIO
                   ? plugin_.refreshMPIO(nullptr, nullptr, nullptr)
                   : plugin_.isPartitionDevice(nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return answer;
}

Answer EntryCalls::partitionCount() {
    Answer answer;
    int32_t count = 7;
    const RunningCall running("getPartitionDevices");
    run(answer, [&] {
        return plugin_.getPartitionDevices(nullptr, nullptr, nullptr, &count, 0, nullptr, nullptr);
    });
    answer.count = count;
    return answer;
}

Answer EntryCalls::vendorName() {
    Answer answer;
    const RunningCall running("getVendorName");
    run(answer, [&] {
        // Read at once, still inside the call: a pointer into nothing
        // faults while the vendor's code is named as running.
        const char* name = plugin_.getVendorName();
        answer.vendorIsNull = name == nullptr;
        if (name != nullptr) {
            answer.vendor = boundedText(name, kMaxVendorName);
        }
        return 0;
    });
    return answer;
}

}  // namespace probe
