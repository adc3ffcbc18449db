// SPDX-License-Identifier: Apache-2.0
#include "RunnerHop.h"

#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "ElfSymbols.h"
#include "LinkMap.h"
#include "RunnerCall.h"

namespace probe {
namespace {

// PemraProcess::system is a static function: what it forwards to and
// reports to is process-wide too (see ProcessState.h). Each is set once and
// read for every command the plug-in runs, so that a command reads them
// without a lock; the mutex orders the setting.
struct Hop {
    std::mutex mutex;
    std::atomic<void*> forward[2] = {nullptr, nullptr};  // by StringAbi
    std::string where[2];
    std::atomic<CommandSink*> sink{nullptr};
};

Hop& hop() {
    static Hop state;
    return state;
}

size_t indexOf(StringAbi abi) {
    return abi == StringAbi::cxx11 ? 0 : 1;
}

// The runtime's definition for `abi`, looked for until it is found: a
// plug-in's initialisers may call before the probe has asked.
void* forwardFor(StringAbi abi) {
    Hop& state = hop();
    const size_t i = indexOf(abi);
    if (void* found = state.forward[i].load(std::memory_order_acquire)) {
        return found;
    }
    const std::lock_guard<std::mutex> locked(state.mutex);
    void* found = state.forward[i].load(std::memory_order_relaxed);
    if (found == nullptr) {
        found = definitionOf(systemSymbol(abi), state.where[i]);
        state.forward[i].store(found, std::memory_order_release);
    }
    return found;
}

std::string realPathOf(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

CommandSink* currentSink() {
    return hop().sink.load(std::memory_order_acquire);
}

constexpr char kNoRuntime[] = "mpio-probe: the runtime's PemraProcess::system was not found";

}  // namespace

int32_t hopCall(const RunnerCall& call) {
    CommandSink* sink = currentSink();
    const uint32_t number = sink != nullptr ? sink->started(call.command) : 0;
    int32_t result = -1;
    std::string output;
    std::string error;
    if (sink != nullptr && sink->answers(number, call.command, output, error, result)) {
        call.appendOutput(call.arguments, output.data(), output.size());
        call.appendError(call.arguments, error.data(), error.size());
    } else if (void* function = forwardFor(call.abi)) {
        result = call.forward(function, call.arguments);
    } else {
        call.appendError(call.arguments, kNoRuntime, sizeof kNoRuntime - 1);
    }
    if (sink != nullptr) {
        const char* out = nullptr;
        const char* err = nullptr;
        size_t outSize = 0;
        size_t errSize = 0;
        call.texts(call.arguments, &out, &outSize, &err, &errSize);
        sink->finished(number, result, out, outSize, err, errSize);
    }
    return result;
}

void routeCommands(CommandSink* sink) {
    Hop& state = hop();
    const std::lock_guard<std::mutex> locked(state.mutex);
    state.sink.store(sink, std::memory_order_release);
}

bool bindRunner(const std::string& pluginFile, std::string& runtimePath, std::string& problem) {
    Hop& state = hop();
    for (const StringAbi abi : kStringAbis) {
        forwardFor(abi);
    }
    const std::vector<StringAbi> needed = neededRunners(pluginFile);
    const std::lock_guard<std::mutex> locked(state.mutex);
    runtimePath = state.where[0].empty() ? state.where[1] : state.where[0];
    for (const StringAbi abi : needed) {
        runtimePath = state.where[indexOf(abi)];
        if (state.forward[indexOf(abi)].load() == nullptr) {
            problem = std::string(
                          "no library loaded with the plug-in defines the "
                          "PemraProcess::system it needs, of the ") +
                      abiShortName(abi) + " string ABI";
            return false;
        }
    }
    // A plug-in that was not read, or never calls the runtime, needs none
    // in particular.
    if (needed.empty() && runtimePath.empty()) {
        problem = "no library loaded with the plug-in defines PemraProcess::system";
        return false;
    }
    runtimePath = realPathOf(runtimePath);
    return true;
}

}  // namespace probe
