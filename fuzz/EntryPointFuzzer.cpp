// SPDX-License-Identifier: Apache-2.0
// The four command entry points under arbitrary runner answers, device
// paths, capacities and buffer placements. Every buffer ends at a
// PROT_NONE page and every pointer past the capacity points into one, so a
// write outside a buffer faults at once. Checks, on every input, what the
// host may rely on: counts, terminated entries, error text, and that the
// commands run are exactly those of the command table.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ExpectedCommands.h"
#include "FuzzCheck.h"
#include "PemraProcess.h"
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

struct ScriptedRun {
    std::string output;
    std::string errorText;
    int32_t result = 0;
};

// The runner's side of one input: the answers to give, the commands seen.
struct Script {
    std::vector<ScriptedRun> runs;
    size_t next = 0;
    std::vector<std::string> commands;
    bool argumentsAsPromised = true;
};
Script* script = nullptr;

// Buffers that end where an inaccessible page begins, made once.
class GuardedArena {
  public:
    GuardedArena() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        for (size_t i = 0; i <= kMaxBuffers; ++i) {
            regions_.push_back(guardedRegion(MAXMPIOPATHLEN));
        }
        error_ = guardedRegion(MAXMPIOERRORLEN);
        forbidden_ =
            static_cast<char*>(mmap(nullptr, page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    char* buffer(size_t i) { return regions_[i]; }
    char* error() { return error_; }
    char* forbidden() { return forbidden_; }

  private:
    // `size` bytes directly before a PROT_NONE page.
    char* guardedRegion(size_t size) {
        const size_t span = ((size + page_ - 1) / page_) * page_;
        auto* base = static_cast<char*>(mmap(nullptr, span + page_, PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base + span, page_, PROT_NONE);
        return base + span - size;
    }

    size_t page_;
    std::vector<char*> regions_;
    char* error_;
    char* forbidden_;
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

bool failed(const ScriptedRun& run) {
    return run.result != 0 || !run.errorText.empty();
}

bool terminatedWithin(const char* buffer, size_t size) {
    return std::memchr(buffer, '\0', size) != nullptr;
}

bool untouched(const char* buffer) {
    static const std::string fill(MAXMPIOPATHLEN, kFill);
    return std::memcmp(buffer, fill.data(), MAXMPIOPATHLEN) == 0;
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

}  // namespace

int32_t PemraProcess::system(const char* command, std::string* output, std::string* errorOutput,
                             int32_t number, bool flag) {
    script->commands.emplace_back(command);
    script->argumentsAsPromised = script->argumentsAsPromised && output->empty() &&
                                  errorOutput->empty() && number == 0 && !flag;
    FUZZ_CHECK(script->next < script->runs.size());
    const ScriptedRun& run = script->runs[script->next++];
    output->append(run.output);
    errorOutput->append(run.errorText);
    return run.result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuardedArena arena;
    InputReader in(data, size);
    const int entryPoint = in.byte() % 4;
    std::string devicePath = in.text(300);
    devicePath = devicePath.substr(0, devicePath.find('\0'));
    const uint8_t capacityByte = in.byte();
    const int32_t capacity =
        static_cast<int32_t>(capacityByte % (kMaxBuffers + 3)) - 2;  // -2 .. kMaxBuffers
    const size_t beyond = in.byte() % 3;  // pointers past the capacity, into forbidden memory

    Script runs;
    const size_t count = 1 + in.byte() % kMaxRuns;
    for (size_t i = 0; i < count; ++i) {
        ScriptedRun run;
        run.output = in.text(256);
        const uint8_t kind = in.byte();
        if (kind % 8 == 1) {
            run.errorText = in.text(1500);
        }
        run.result = kind % 8 == 2 ? static_cast<int32_t>(in.byte()) - 128 : 0;
        runs.runs.push_back(run);
    }
    // Enough answers for every command a call can run.
    const std::vector<std::string> listed = lines(runs.runs[0].output);
    while (runs.runs.size() < 2 + listed.size()) {
        runs.runs.push_back(ScriptedRun{"2\n", "", 0});
    }
    script = &runs;

    const size_t usable = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    std::vector<char*> pointers;
    for (size_t i = 0; i < usable; ++i) {
        std::memset(arena.buffer(i), kFill, MAXMPIOPATHLEN);
        pointers.push_back(arena.buffer(i));
    }
    for (size_t i = 0; i < beyond; ++i) {
        pointers.push_back(arena.forbidden());
    }
    pointers.push_back(nullptr);
    std::memset(arena.error(), kFill, MAXMPIOERRORLEN);
    int32_t countArgument = capacity;

    int32_t result = 0;
    const std::string name = expected::shortName(devicePath);
    std::vector<std::string> commands;  // those the call must run, in order
    const char* prefix = "/dev/";
    switch (entryPoint) {
        case 0: {
            result =
                getMPIODevices(nullptr, pointers.data(), &countArgument, nullptr, arena.error());
            prefix = "/dev/vx/dmp/";
            commands.push_back(expected::onlineDiskListing());
            if (!failed(runs.runs[0])) {
                for (const std::string& disk : listed) {
                    commands.push_back(expected::pathCountQuery(disk));
                }
            }
            break;
        }
        case 1: {
            result = isMPIODevice(nullptr, devicePath.c_str(), nullptr, arena.error());
            commands.push_back(expected::pathCountQuery(name));
            FUZZ_CHECK(result == 0 || result == 1);
            if (!failed(runs.runs[0])) {
                const std::vector<std::string> answer = lines(runs.runs[0].output);
                FUZZ_CHECK(result == (!answer.empty() && leadingNumber(answer[0]) > 1 ? 1 : 0));
            }
            break;
        }
        case 2: {
            result = getUnderlyingDevices(nullptr, devicePath.c_str(), pointers.data(),
                                          &countArgument, nullptr, arena.error());
            commands.push_back(expected::subpathListing(name));
            break;
        }
        default:
            result = deleteMPIODevice(nullptr, devicePath.c_str(), nullptr, arena.error());
            commands.push_back(expected::offlineCommand(name));
            break;
    }

    // Exactly the command table's lines, in order, up to the first failure.
    FUZZ_CHECK(runs.argumentsAsPromised);
    FUZZ_CHECK(runs.commands.size() <= commands.size());
    for (size_t i = 0; i < runs.commands.size(); ++i) {
        FUZZ_CHECK(runs.commands[i] == commands[i]);
    }
    // A failed command is the call's last; without one every command ran.
    bool anyFailed = false;
    for (size_t i = 0; i < runs.commands.size(); ++i) {
        FUZZ_CHECK(!anyFailed);
        anyFailed = failed(runs.runs[i]);
    }
    FUZZ_CHECK(anyFailed || runs.commands.size() == commands.size());

    const bool listing = entryPoint == 0 || entryPoint == 2;
    if (anyFailed) {
        FUZZ_CHECK(result == (entryPoint == 1 ? 0 : -1));
        FUZZ_CHECK(terminatedWithin(arena.error(), MAXMPIOERRORLEN));
        static const char commandFailed[] = "Error: cmd: '";
        FUZZ_CHECK(std::strncmp(arena.error(), commandFailed, sizeof commandFailed - 1) == 0);
        FUZZ_CHECK(!listing || countArgument == capacity);
        if (entryPoint == 2) {
            for (size_t i = 0; i < usable; ++i) {
                FUZZ_CHECK(untouched(arena.buffer(i)));
            }
        }
        return 0;
    }
    FUZZ_CHECK(arena.error()[0] == kFill);  // untouched on success
    if (!listing) {
        FUZZ_CHECK(entryPoint == 1 || result == 0);
        return 0;
    }
    if (result > 0) {
        // More entries than buffers: the count is left alone.
        FUZZ_CHECK(result > static_cast<int32_t>(usable));
        FUZZ_CHECK(countArgument == capacity);
        if (entryPoint == 2) {
            for (size_t i = 0; i < usable; ++i) {
                FUZZ_CHECK(untouched(arena.buffer(i)));
            }
        }
        return 0;
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(countArgument >= 0 && countArgument <= static_cast<int32_t>(usable));
    for (size_t i = 0; i < usable; ++i) {
        if (i < static_cast<size_t>(countArgument)) {
            FUZZ_CHECK(terminatedWithin(arena.buffer(i), MAXMPIOPATHLEN));
            FUZZ_CHECK(std::strncmp(arena.buffer(i), prefix, std::strlen(prefix)) == 0);
        } else {
            FUZZ_CHECK(untouched(arena.buffer(i)));
        }
    }
    return 0;
}
