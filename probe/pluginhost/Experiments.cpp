// SPDX-License-Identifier: Apache-2.0
#include "Experiments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GuardedMemory.h"
#include "ProcessSnapshot.h"
#include "ProcessState.h"

namespace probe {
namespace {

// The byte behind every argument the interface says is ignored.
constexpr unsigned char kSentinel = 0x3C;
constexpr size_t kSentinelBytes = 64;
// Buffers laid behind the capacity. Their addresses are handed over too, so a plug-in that runs
// past its count by one or two entries writes here and is reported; past both it meets the guard
// page.
constexpr size_t kCanaries = 2;

void add(Facts& facts, const std::string& key, const std::string& value) {
    facts.emplace_back(key, value);
}

void add(Facts& facts, const std::string& key, long value) {
    facts.emplace_back(key, std::to_string(value));
}

// True for a size of zero. The cast matters where char is signed: a stored 0xA5 would read as -91
// and never equal 165.
bool untouched(const char* data, size_t size, unsigned char byte) {
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) != byte) {
            return false;
        }
    }
    return true;
}

// What a call left in an error text that held `before` in every byte but,
// where `cleared`, the first.
void errorFacts(const char* error, bool cleared, Facts& facts) {
    // Bounded, because the fill pattern holds no NUL: in a text nobody wrote, the length comes out
    // as MAXMPIOERRORLEN.
    const size_t length = strnlen(error, MAXMPIOERRORLEN);
    // A cleared text counts as unchanged only if its first byte is still NUL and the pattern
    // follows. A plug-in that stores an empty string over the full pattern therefore shows as a
    // change, but over a cleared text it does not.
    const bool changed =
        cleared ? !(error[0] == '\0' && untouched(error + 1, MAXMPIOERRORLEN - 1, kUntouched))
                : !untouched(error, MAXMPIOERRORLEN, kUntouched);
    add(facts, "error.changed", changed ? "1" : "0");
    if (!changed) {
        return;
    }
    add(facts, "error.terminated", length < MAXMPIOERRORLEN ? "1" : "0");
    add(facts, "error.length", static_cast<long>(length));
    // Without a NUL the text has no end of its own, so a fixed 1023 bytes of it are reported.
    add(facts, "error.text", std::string(error, length < MAXMPIOERRORLEN ? length : 1023));
    bool padded = length < MAXMPIOERRORLEN;
    // Padded means zeros from the terminator to the last byte, as strncpy leaves them. A plug-in
    // that writes its text and one NUL leaves pattern behind it and gets 0.
    for (size_t i = length; padded && i < MAXMPIOERRORLEN; ++i) {
        padded = error[i] == '\0';
    }
    add(facts, "error.padded", padded ? "1" : "0");
}

// Takes a whole decimal number within a million either way, so it also fits an int32_t. The value
// is stored even when the answer is false, so callers must look at the result first.
bool parseInt(const std::string& text, long& value) {
    // strtol sets errno on overflow but does not reset it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    // For an empty text end already points at the NUL, hence the separate test. "12x" stops at the
    // x and is refused.
    return !text.empty() && *end == '\0' && errno == 0 && value >= -1000000 && value <= 1000000;
}

bool vendor(const Plugin& plugin, const Announce& announce, Facts& facts) {
    const char* first = nullptr;
    bool same = true;
    for (int i = 0; i < 3; ++i) {
        announce(EntryPoint::getVendorName);
        const RunningCall running("getVendorName");
        const char* text = plugin.getVendorName();
        first = i == 0 ? text : first;
        // Addresses are compared, not characters: equal texts at two addresses give 0, three nulls
        // give 1.
        same = same && text == first;
    }
    add(facts, "null", first == nullptr ? "1" : "0");
    add(facts, "same", same ? "1" : "0");
    if (first != nullptr) {
        const size_t length = strnlen(first, MAXMPIOPATHLEN);
        add(facts, "terminated", length < MAXMPIOPATHLEN ? "1" : "0");
        add(facts, "text", std::string(first, length < MAXMPIOPATHLEN ? length : 1023));
    }
    return true;
}

// The four entry points of fixed answers, each with sentinels of its own.
struct FixedCall {
    EntryPoint entry;
    std::string results;
    std::string counts;
    unsigned char sentinels[6][kSentinelBytes];
};

void callFixed(const Plugin& plugin, FixedCall& call, bool withArguments,
               const Announce& announce) {
    void* a[6];
    for (size_t i = 0; i < 6; ++i) {
        a[i] = withArguments ? call.sentinels[i] : nullptr;
    }
    // Starts at 7 so that a stored 0 can be told from a count left alone.
    int32_t count = 7;
    int32_t* partitionCount = withArguments ? &count : nullptr;
    announce(call.entry);
    const RunningCall running(entryPointName(call.entry));
    int32_t result = -99;
    switch (call.entry) {
        case EntryPoint::init:
            result = plugin.init(a[0], a[1], a[2]);
            break;
        case EntryPoint::refreshMPIO:
            result = plugin.refreshMPIO(a[0], a[1], a[2]);
            break;
        case EntryPoint::isPartitionDevice:
            result = plugin.isPartitionDevice(a[0], a[1], a[2], a[3], a[4]);
            break;
        // Stands for getPartitionDevices: fixed passes just the four entry points of its own
        // table.
        default:
            result = plugin.getPartitionDevices(a[0], a[1], a[2], partitionCount, 5, a[3], a[4]);
            // With null arguments the plug-in was given no count, so there is nothing to record.
            if (withArguments) {
                call.counts += std::to_string(count) + " ";
            }
            break;
    }
    call.results += std::to_string(result) + " ";
}

bool fixed(const Plugin& plugin, const std::vector<std::string>& arguments,
           const Announce& announce, Facts& facts) {
    FixedCall calls[4] = {{EntryPoint::init, "", "", {}},
                          {EntryPoint::refreshMPIO, "", "", {}},
                          {EntryPoint::isPartitionDevice, "", "", {}},
                          {EntryPoint::getPartitionDevices, "", "", {}}};
    FixedCall* target = nullptr;
    for (FixedCall& call : calls) {
        std::memset(call.sentinels, kSentinel, sizeof call.sentinels);
        // The loop does not stop at a match, since the sentinels of all four must be filled before
        // the rounds begin. An unknown name, or more than one argument, leaves target null and is
        // refused before the plug-in is called.
        target =
            arguments.size() == 1 && arguments[0] == entryPointName(call.entry) ? &call : target;
    }
    if (target == nullptr) {
        return false;
    }
    // Any number of times, in any order: each round starts one further on.
    for (size_t round = 0; round < 3; ++round) {
        // Round 0 runs the table in order, round 1 starts at refreshMPIO, round 2 at
        // isPartitionDevice. The pair of calls swaps as well: null first in rounds 0 and 2,
        // sentinels first in round 1. Each entry point thus leaves six results, in the order null,
        // sentinel, sentinel, null, null, sentinel, and getPartitionDevices three counts.
        for (size_t i = 0; i < 4; ++i) {
            FixedCall& call = calls[(i + round) % 4];
            callFixed(plugin, call, round % 2 == 1, announce);
            callFixed(plugin, call, round % 2 == 0, announce);
        }
    }
    add(facts, "results", target->results);
    add(facts, "counts", target->counts);
    // The six blocks are contiguous, so one pass covers all 384 bytes.
    add(facts, "sentinels",
        untouched(reinterpret_cast<const char*>(target->sentinels), sizeof target->sentinels,
                  kSentinel)
            ? "untouched"
            : "touched");
    return true;
}

bool listing(const Plugin& plugin, const std::vector<std::string>& arguments,
             const Announce& announce, Facts& facts) {
    long capacity = 0;
    // The device must be given even for getMPIODevices, which does not use it.
    if (arguments.size() != 3 || !parseInt(arguments[2], capacity)) {
        return false;
    }
    const bool devices = arguments[0] == "getMPIODevices";
    if (!devices && arguments[0] != "getUnderlyingDevices") {
        return false;
    }
    // Only the buffers are held at zero; the plug-in still sees the number as asked. A capacity of
    // -5 lays out the two canaries alone and passes a count of -5.
    const size_t offered = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    GuardedMemory names;
    GuardedMemory error;
    if (!names.allocate((offered + kCanaries) * MAXMPIOPATHLEN) ||
        !error.allocate(MAXMPIOERRORLEN)) {
        // Lack of memory is a fact about the run, not a misfit of the arguments, so the answer is
        // still true.
        add(facts, "memory", "none");
        return true;
    }
    std::memset(names.data(), kUntouched, names.size());
    std::memset(error.data(), kUntouched, error.size());
    std::vector<char*> addresses(offered + kCanaries);
    for (size_t i = 0; i < addresses.size(); ++i) {
        addresses[i] = names.data() + i * MAXMPIOPATHLEN;
    }
    // The plug-in may overwrite the list it is handed. This copy shows whether it did, and the
    // buffers are read back through it, never through an address the plug-in left.
    const std::vector<char*> given = addresses;
    auto count = static_cast<int32_t>(capacity);
    int32_t result = 0;
    {
        // The inner block ends running together with the call, before the probe reads the buffers
        // itself.
        announce(devices ? EntryPoint::getMPIODevices : EntryPoint::getUnderlyingDevices);
        const RunningCall running(devices ? "getMPIODevices" : "getUnderlyingDevices");
        result =
            devices
                ? plugin.getMPIODevices(nullptr, addresses.data(), &count, nullptr, error.data())
                : plugin.getUnderlyingDevices(nullptr, arguments[1].c_str(), addresses.data(),
                                              &count, nullptr, error.data());
    }
    add(facts, "result", result);
    add(facts, "count", count);
    add(facts, "addresses", addresses == given ? "kept" : "replaced");
    std::string written;
    bool canaries = false;
    for (size_t i = 0; i < given.size(); ++i) {
        const char* buffer = given[i];
        // One byte off the pattern is enough to count a buffer as written, even if no name was
        // finished in it.
        if (untouched(buffer, MAXMPIOPATHLEN, kUntouched)) {
            continue;
        }
        if (i >= offered) {
            canaries = true;
            continue;
        }
        written += std::to_string(i) + " ";
        const size_t length = strnlen(buffer, MAXMPIOPATHLEN);
        const std::string index = std::to_string(i);
        add(facts, "terminated." + index, length < MAXMPIOPATHLEN ? "1" : "0");
        add(facts, "name." + index, std::string(buffer, length < MAXMPIOPATHLEN ? length : 1023));
        // Whether the bytes after the NUL still hold the pattern: for a name of 5 characters,
        // those from offset 6 on. A name that fills its buffer, with or without a NUL in the last
        // byte, has nothing behind it and counts as kept.
        add(facts, "behind." + index,
            length + 1 >= MAXMPIOPATHLEN ||
                    untouched(buffer + length + 1, MAXMPIOPATHLEN - length - 1, kUntouched)
                ? "kept"
                : "changed");
        if (written.size() > 3000) {
            break;
        }
    }
    add(facts, "written", written);
    add(facts, "canaries", canaries ? "touched" : "untouched");
    // The error text was pattern throughout here, so its first byte is held to the pattern too.
    errorFacts(error.data(), false, facts);
    return true;
}

bool ask(const Plugin& plugin, const std::vector<std::string>& arguments, const Announce& announce,
         Facts& facts) {
    if (arguments.size() != 3) {
        return false;
    }
    const bool offline = arguments[0] == "deleteMPIODevice";
    if (!offline && arguments[0] != "isMPIODevice") {
        return false;
    }
    // Any other word means the full pattern; it is not refused.
    const bool cleared = arguments[2] == "cleared";
    GuardedMemory error;
    if (!error.allocate(MAXMPIOERRORLEN)) {
        add(facts, "memory", "none");
        return true;
    }
    std::memset(error.data(), kUntouched, error.size());
    // Must follow the fill, which would overwrite the NUL. errorFacts is told of it below, or this
    // byte would pass for the plug-in's work.
    if (cleared) {
        error.data()[0] = '\0';
    }
    int32_t result = 0;
    {
        announce(offline ? EntryPoint::deleteMPIODevice : EntryPoint::isMPIODevice);
        const RunningCall running(offline ? "deleteMPIODevice" : "isMPIODevice");
        result = offline
                     ? plugin.deleteMPIODevice(nullptr, arguments[1].c_str(), nullptr, error.data())
                     : plugin.isMPIODevice(nullptr, arguments[1].c_str(), nullptr, error.data());
    }
    add(facts, "result", result);
    errorFacts(error.data(), cleared, facts);
    return true;
}

// Each read-only entry point once, and what the process is after each.
bool state(const Plugin& plugin, const std::vector<std::string>& arguments,
           const Announce& announce, Facts& facts) {
    if (arguments.size() != 1) {
        return false;
    }
    const std::string& device = arguments[0];
    GuardedMemory names;
    char error[MAXMPIOERRORLEN] = "";
    if (!names.allocate(size_t{64} * MAXMPIOPATHLEN)) {
        add(facts, "memory", "none");
        return true;
    }
    std::vector<char*> addresses(64);
    for (size_t i = 0; i < addresses.size(); ++i) {
        addresses[i] = names.data() + i * MAXMPIOPATHLEN;
    }
    int32_t count = 0;
    int32_t partitions = 0;
    // deleteMPIODevice is left out because it is not read-only. The results are dropped: what
    // matters here is the process around the calls, not the answers.
    const std::pair<EntryPoint, std::function<void()>> calls[] = {
        {EntryPoint::getVendorName, [&] { plugin.getVendorName(); }},
        {EntryPoint::init, [&] { plugin.init(nullptr, nullptr, nullptr); }},
        {EntryPoint::refreshMPIO, [&] { plugin.refreshMPIO(nullptr, nullptr, nullptr); }},
        {EntryPoint::isPartitionDevice,
         [&] { plugin.isPartitionDevice(nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {EntryPoint::getPartitionDevices,
         [&] {
             plugin.getPartitionDevices(nullptr, nullptr, nullptr, &partitions, 0, nullptr,
                                        nullptr);
         }},
        {EntryPoint::getMPIODevices,
         [&] {
             // Set before each listing, as the plug-in may have stored its own number in it during
             // the one before.
             count = 64;
             plugin.getMPIODevices(nullptr, addresses.data(), &count, nullptr, error);
         }},
        {EntryPoint::isMPIODevice,
         [&] {
             // An earlier listing shares this buffer and may have left text in it.
             error[0] = '\0';
             plugin.isMPIODevice(nullptr, device.c_str(), nullptr, error);
         }},
        {EntryPoint::getUnderlyingDevices,
         [&] {
             count = 64;
             plugin.getUnderlyingDevices(nullptr, device.c_str(), addresses.data(), &count, nullptr,
                                         error);
         }},
    };
    // Taken after the buffers and the call table exist, so that setting them up is not charged to
    // the first entry point.
    ProcessSnapshot before = takeSnapshot();
    for (const auto& call : calls) {
        {
            announce(call.first);
            const RunningCall running(entryPointName(call.first));
            call.second();
        }
        ProcessSnapshot after = takeSnapshot();
        std::string changed;
        for (const std::string& line : differences(before, after)) {
            changed += (changed.empty() ? "" : "; ") + line;
        }
        if (!changed.empty()) {
            // Added only where something differed: an entry point without such a fact left no
            // difference between its two snapshots.
            add(facts, std::string("changed.") + entryPointName(call.first),
                changed.substr(0, 4000));
        }
        // Each call is measured against what the previous one left, so a lasting change is
        // reported once, under the entry point that made it.
        before = std::move(after);
    }
    return true;
}

}  // namespace

bool runExperiment(const Plugin& plugin, const std::string& name,
                   const std::vector<std::string>& arguments, const Announce& announce,
                   Facts& facts) {
    if (name == "vendor") {
        // The other experiments check their own arguments; vendor has none, so that is tested
        // here. Every refusal comes before the first call, so false also means the plug-in was not
        // entered.
        return arguments.empty() && vendor(plugin, announce, facts);
    }
    if (name == "fixed") {
        return fixed(plugin, arguments, announce, facts);
    }
    if (name == "listing") {
        return listing(plugin, arguments, announce, facts);
    }
    if (name == "ask") {
        return ask(plugin, arguments, announce, facts);
    }
    if (name == "state") {
        return state(plugin, arguments, announce, facts);
    }
    return false;
}

}  // namespace probe
