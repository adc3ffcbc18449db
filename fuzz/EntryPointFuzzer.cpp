// SPDX-License-Identifier: Apache-2.0
// The four command entry points under arbitrary runner answers, device
// paths, capacities and buffer placements. Every buffer ends at an
// inaccessible page and every pointer past the capacity points into one,
// so a write outside a buffer faults at once. Checks, on every input, what
// the host may rely on: counts, terminated entries, error text, and that
// the commands run are exactly those of the command table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ExpectedCommands.h"
#include "FuzzCheck.h"
#include "GuardedMemory.h"
#include "ScriptedRunner.h"
#include "VeritasDMP.h"

namespace {

constexpr size_t kMaxBuffers = 8;
constexpr size_t kMaxRuns = 12;
constexpr char kFill = '\x5A';

// Reads the input front to back; past its end every read gives zeros.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A text of up to `limit` bytes, its length first.
    std::string text(size_t limit) {
        const size_t wanted = std::min<size_t>(byte() | (size_t{byte()} << 8), limit);
        const size_t length = std::min(wanted, size_ - at_);
        std::string out(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

std::vector<std::string> lines(const std::string& output) {
    const std::string text = output.substr(0, output.find('\0'));
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            out.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// The rules the entry points follow, written again from the interface
// alone: the fuzz target's own oracle.
// The last component of a device path, blanks removed, one trailing slash
// dropped.
std::string shortNameOf(const std::string& path) {
    std::string name = path;
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// `name` as one single-quoted shell word, each quote inside as '\''.
std::string quotedWord(const std::string& name) {
    std::string word = "'";
    for (const char c : name) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

bool failed(const ScriptedRun& run) {
    return run.result != 0 || !run.errorText.empty();
}

// What one input asks for: the entry point, its device and buffers, and
// the runner's answers, enough of them for every command a call can run.
struct FuzzCase {
    int entryPoint = 0;  // getMPIODevices, isMPIODevice, getUnderlyingDevices, deleteMPIODevice
    std::string devicePath;
    int32_t capacity = 0;  // -2 .. kMaxBuffers
    size_t beyond = 0;     // pointers past the capacity, into forbidden memory
    std::vector<ScriptedRun> runs;

    static FuzzCase decode(const uint8_t* data, size_t size) {
        InputReader in(data, size);
        FuzzCase c;
        c.entryPoint = in.byte() % 4;
        c.devicePath = in.text(300);
        c.devicePath = c.devicePath.substr(0, c.devicePath.find('\0'));
        c.capacity = static_cast<int32_t>(in.byte() % (kMaxBuffers + 3)) - 2;
        c.beyond = in.byte() % 3;
        const size_t count = 1 + in.byte() % kMaxRuns;
        for (size_t i = 0; i < count; ++i) {
            ScriptedRun run;
            run.output = in.text(256);
            const uint8_t kind = in.byte();
            if (kind % 8 == 1) {
                run.errorText = in.text(1500);
            }
            run.result = kind % 8 == 2 ? static_cast<int32_t>(in.byte()) - 128 : 0;
            c.runs.push_back(run);
        }
        while (c.runs.size() < 2 + lines(c.runs[0].output).size()) {
            c.runs.push_back(ScriptedRun{"2\n", "", 0});
        }
        return c;
    }
    size_t usable() const { return capacity > 0 ? static_cast<size_t>(capacity) : 0; }
    bool listing() const { return entryPoint == 0 || entryPoint == 2; }
};

// Buffers that end where an inaccessible page begins, made once.
class Arena {
  public:
    Arena() {
        for (probe::GuardedMemory& buffer : buffers_) {
            FUZZ_CHECK(buffer.allocate(MAXMPIOPATHLEN));
        }
        FUZZ_CHECK(error_.allocate(MAXMPIOERRORLEN));
        // Nothing of it is accessible: its first byte is its guard's.
        FUZZ_CHECK(forbidden_.allocate(0));
    }
    char* buffer(size_t i) { return buffers_[i].data(); }
    char* error() { return error_.data(); }
    char* forbidden() { return forbidden_.data(); }

    // The pointers a host hands over for `c`, every buffer and the error
    // buffer filled with the pattern.
    std::vector<char*> prepare(const FuzzCase& c) {
        std::vector<char*> pointers;
        for (size_t i = 0; i < c.usable(); ++i) {
            std::memset(buffer(i), kFill, MAXMPIOPATHLEN);
            pointers.push_back(buffer(i));
        }
        for (size_t i = 0; i < c.beyond; ++i) {
            pointers.push_back(forbidden());
        }
        pointers.push_back(nullptr);
        std::memset(error(), kFill, MAXMPIOERRORLEN);
        return pointers;
    }
    bool untouched(size_t i) {
        static const std::string fill(MAXMPIOPATHLEN, kFill);
        return std::memcmp(buffer(i), fill.data(), MAXMPIOPATHLEN) == 0;
    }

  private:
    probe::GuardedMemory buffers_[kMaxBuffers];
    probe::GuardedMemory error_;
    probe::GuardedMemory forbidden_;
};

bool terminatedWithin(const char* buffer, size_t size) {
    return std::memchr(buffer, '\0', size) != nullptr;
}

int32_t leadingNumber(const std::string& text) {
    // atoi's reading; out-of-range values saturate.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i++] == '-';
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    }
    value = negative ? -value : value;
    return static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
}

// Calls the entry point; returns its result and sets the commands it must
// run, in order, and the form every entry it fills must begin with.
int32_t callEntryPoint(const FuzzCase& c, Arena& arena, std::vector<char*>& pointers,
                       int32_t& count, std::vector<std::string>& commands, const char*& prefix) {
    const std::string name = quotedWord(shortNameOf(c.devicePath));
    prefix = "/dev/";
    switch (c.entryPoint) {
        case 0: {
            prefix = "/dev/vx/dmp/";
            commands.push_back(expected::onlineDiskListing());
            if (!failed(c.runs[0])) {
                for (const std::string& disk : lines(c.runs[0].output)) {
                    commands.push_back(expected::pathCountQuery(quotedWord(disk)));
                }
            }
            return getMPIODevices(nullptr, pointers.data(), &count, nullptr, arena.error());
        }
        case 1: {
            commands.push_back(expected::pathCountQuery(name));
            const int32_t result =
                isMPIODevice(nullptr, c.devicePath.c_str(), nullptr, arena.error());
            FUZZ_CHECK(result == 0 || result == 1);
            if (!failed(c.runs[0])) {
                const std::vector<std::string> answer = lines(c.runs[0].output);
                FUZZ_CHECK(result == (!answer.empty() && leadingNumber(answer[0]) > 1 ? 1 : 0));
            }
            return result;
        }
        case 2:
            commands.push_back(expected::subpathListing(name));
            return getUnderlyingDevices(nullptr, c.devicePath.c_str(), pointers.data(), &count,
                                        nullptr, arena.error());
        default:
            commands.push_back(expected::offlineCommand(name));
            return deleteMPIODevice(nullptr, c.devicePath.c_str(), nullptr, arena.error());
    }
}

// Exactly the command table's lines, in order, up to the first failure;
// returns whether one failed.
bool checkCommands(const FuzzCase& c, const std::vector<std::string>& commands) {
    const std::vector<RecordedCall>& calls = ScriptedRunner::instance().calls();
    FUZZ_CHECK(calls.size() <= commands.size());
    bool anyFailed = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        FUZZ_CHECK(!calls[i].unscripted);
        FUZZ_CHECK(calls[i].stringsEmpty && calls[i].number == 0 && !calls[i].flag);
        FUZZ_CHECK(calls[i].command == commands[i]);
        // A failed command is the call's last.
        FUZZ_CHECK(!anyFailed);
        anyFailed = failed(c.runs[i]);
    }
    FUZZ_CHECK(anyFailed || calls.size() == commands.size());
    return anyFailed;
}

void checkFailure(const FuzzCase& c, Arena& arena, int32_t result, int32_t count) {
    FUZZ_CHECK(result == (c.entryPoint == 1 ? 0 : -1));
    FUZZ_CHECK(terminatedWithin(arena.error(), MAXMPIOERRORLEN));
    static const char commandFailed[] = "Error: cmd: '";
    FUZZ_CHECK(std::strncmp(arena.error(), commandFailed, sizeof commandFailed - 1) == 0);
    FUZZ_CHECK(!c.listing() || count == c.capacity);
    if (c.entryPoint == 2) {
        for (size_t i = 0; i < c.usable(); ++i) {
            FUZZ_CHECK(arena.untouched(i));
        }
    }
}

void checkListing(const FuzzCase& c, Arena& arena, int32_t result, int32_t count,
                  const char* prefix) {
    if (result > 0) {
        // More entries than buffers: the count is left alone.
        FUZZ_CHECK(result > static_cast<int32_t>(c.usable()));
        FUZZ_CHECK(count == c.capacity);
        if (c.entryPoint == 2) {
            for (size_t i = 0; i < c.usable(); ++i) {
                FUZZ_CHECK(arena.untouched(i));
            }
        }
        return;
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(count >= 0 && count <= static_cast<int32_t>(c.usable()));
    for (size_t i = 0; i < c.usable(); ++i) {
        if (i < static_cast<size_t>(count)) {
            FUZZ_CHECK(terminatedWithin(arena.buffer(i), MAXMPIOPATHLEN));
            FUZZ_CHECK(std::strncmp(arena.buffer(i), prefix, std::strlen(prefix)) == 0);
        } else {
            FUZZ_CHECK(arena.untouched(i));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Arena arena;
    const FuzzCase c = FuzzCase::decode(data, size);
    ScriptedRunner& runner = ScriptedRunner::instance();
    runner.reset();
    for (const ScriptedRun& run : c.runs) {
        runner.enqueue(run);
    }
    std::vector<char*> pointers = arena.prepare(c);
    int32_t count = c.capacity;
    std::vector<std::string> commands;
    const char* prefix = "";
    const int32_t result = callEntryPoint(c, arena, pointers, count, commands, prefix);

    if (checkCommands(c, commands)) {
        checkFailure(c, arena, result, count);
        return 0;
    }
    FUZZ_CHECK(arena.error()[0] == kFill);  // untouched on success
    if (!c.listing()) {
        FUZZ_CHECK(c.entryPoint == 1 || result == 0);
        return 0;
    }
    checkListing(c, arena, result, count, prefix);
    return 0;
}
