// SPDX-License-Identifier: Apache-2.0
#include "RunnerInterposer.h"

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>

#include "LinkMap.h"
#include "NeededRunner.h"
#include "RunnerCall.h"

namespace probe {
namespace {

// The program's only state of its kind: PemraProcess::system is a static
// function, so what it forwards to and reports to is global too.
struct Interposer {
    void* forward[2] = {nullptr, nullptr};  // by StringAbi
    CommandObserver* observer = nullptr;
    Watchdog watchdog;
    // Guards the rest: the numbering, the observer's calls, the reports.
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    int commands = 0;
    TimeoutReport timeouts;
};

// Built at the first call rather than at program start, so a command run from a library's
// initialiser already finds it ready, and threads that arrive together get the same one.
Interposer& interposer() {
    static Interposer state;
    return state;
}

// Keeps the places in the forward and where arrays apart from the enum's own values: cxx11 is 0,
// old is 1.
size_t indexOf(StringAbi abi) {
    return abi == StringAbi::cxx11 ? 0 : 1;
}

const void* ownDefinition(StringAbi abi) {
    return abi == StringAbi::cxx11 ? ownSystemDefinitionCxx11() : ownSystemDefinitionOld();
}

// Holds the mutex for a scope, so that it is released on an early return as well, or when a
// push_back or an observer throws. The mutex is not recursive: an observer that called setObserver
// or timedOut from its callback would wait for itself.
class Locked {
  public:
    explicit Locked(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() { pthread_mutex_unlock(&mutex_); }

  private:
    pthread_mutex_t& mutex_;
};

}  // namespace

// Runs on the plug-in's thread in four steps: enter the watchdog, report the start, forward, then
// leave the watchdog and report the end. The two refusals return before a number is given, so the
// observer hears nothing of them.
int32_t traceCall(const RunnerCall& call) {
    Interposer& state = interposer();
    // Null until bindRunner has stored a definition for this ABI. Both sides touch the array
    // without the mutex, so binding must be over before commands run on other threads.
    void* function = state.forward[indexOf(call.abi)];
    if (function == nullptr) {
        call.appendError(call.arguments,
                         "mpio-probe: the runtime's PemraProcess::system was not found");
        return -1;
    }
    const bool watched = state.watchdog.watching();
    const int slot = watched ? state.watchdog.enter(call.command) : -1;
    // A slot of -1 means refused only while watching; unwatched calls carry it too. The watchdog's
    // -2, for a command without a slot, passes and runs.
    if (watched && slot == -1) {
        // The server did not answer in time; do not start another command.
        call.appendError(call.arguments, "mpio-probe: not run, an earlier command timed out");
        return -1;
    }
    CommandRecord record;
    record.command = call.command;
    {
        // Number and report share one lock, so observers see the starts in numerical order. The
        // lock ends before the forward: held longer, it would make parallel commands run one after
        // another.
        const Locked locked(state.mutex);
        record.number = ++state.commands;
        if (state.observer != nullptr) {
            state.observer->started(record.number, record.command);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    record.result = call.forward(function, call.arguments);
    if (watched) {
        // After a timeout this blocks until the processes are gone, and the seconds taken below
        // include that wait.
        state.watchdog.leave(slot, record.timedOut, record.ended);
    }
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (record.ended && record.result == 0) {
        record.result = -1;  // cut short, whatever its shell's status said
    }

    const Locked locked(state.mutex);
    // A command that ran out of time is marked ended as well; testing timedOut first lists it
    // once, under its own cause.
    if (record.timedOut) {
        state.timeouts.timedOut.push_back(record.command);
    } else if (record.ended) {
        state.timeouts.ended.push_back(record.command);
    }
    if (state.observer != nullptr) {
        const char* output = nullptr;
        const char* error = nullptr;
        size_t outputSize = 0;
        size_t errorSize = 0;
        // Asked for only after the forward, when the caller's strings have their final text; the
        // pointers lead into those strings, so the record takes copies.
        call.texts(call.arguments, &output, &outputSize, &error, &errorSize);
        record.output.assign(output, outputSize);
        record.errorOutput.assign(error, errorSize);
        state.observer->finished(record);
    }
    return record.result;
}

bool bindRunner(void* pluginHandle, const std::string& pluginPath, std::string& runtimePath,
                std::string& problem) {
    Interposer& state = interposer();
    for (const StringAbi abi : kStringAbis) {
        Dl_info self{};
        if (dladdr(ownDefinition(abi), &self) == 0 || self.dli_sname == nullptr) {
            problem = "the probe does not export PemraProcess::system";
            return false;
        }
    }
    std::string where[2];
    for (const StringAbi abi : kStringAbis) {
        state.forward[indexOf(abi)] =
            definitionOf(pluginHandle, systemSymbol(abi), ownDefinition(abi), where[indexOf(abi)]);
    }
    const std::vector<StringAbi> needed = neededRunners(pluginPath);
    runtimePath = where[0].empty() ? where[1] : where[0];
    for (const StringAbi abi : needed) {
        // Each needed ABI replaces the path chosen above, so with two needed the last one names
        // the runtime.
        runtimePath = where[indexOf(abi)];
        if (state.forward[indexOf(abi)] == nullptr) {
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
    return true;
}

void setObserver(CommandObserver* observer) {
    // Observers are called with this mutex held, so once this returns the old one is no longer in
    // use. A command in flight reports its end to the new one.
    const Locked locked(interposer().mutex);
    interposer().observer = observer;
}

bool watchCommands(double seconds, Watchdog::GiveUp giveUp, std::string& problem) {
    return interposer().watchdog.start(seconds, giveUp, problem);
}

bool timedOut(TimeoutReport& report) {
    Interposer& state = interposer();
    const Locked locked(state.mutex);
    report = state.timeouts;
    report.seconds = state.watchdog.seconds();
    return !report.timedOut.empty() || !report.ended.empty();
}

}  // namespace probe
