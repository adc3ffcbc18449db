// SPDX-License-Identifier: Apache-2.0
// A plug-in that breaks the interface in the way STUB_BEHAVIOUR names, for
// the probe's tests: the probe must report each, and never crash or hang.
// Without STUB_BEHAVIOUR it answers like a server without devices.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "PemraProcess.h"
#include "VeritasDMP.h"

namespace {

bool behaves(const char* name) {
    const char* chosen = std::getenv("STUB_BEHAVIOUR");
    return chosen != nullptr && std::strcmp(chosen, name) == 0;
}

struct Started {
    std::string command;
    unsigned delayMs;
};

void* runOne(void* arg) {
    const auto* started = static_cast<Started*>(arg);
    usleep(started->delayMs * 1000);
    std::string output;
    std::string errorOutput;
    PemraProcess::system(started->command.c_str(), &output, &errorOutput, 0, false);
    return nullptr;
}

// Each line of STUB_COMMANDS on a thread of its own, all in flight at
// once, the n-th started n * STUB_STAGGER_MS after the first.
void runCommandsOnThreads() {
    const char* text = std::getenv("STUB_COMMANDS");
    const char* stagger = std::getenv("STUB_STAGGER_MS");
    const unsigned step = stagger != nullptr ? static_cast<unsigned>(std::atoi(stagger)) : 0;
    std::vector<Started> commands;
    std::string all = text != nullptr ? text : "";
    for (size_t start = 0; start < all.size();) {
        const size_t end = std::min(all.find('\n', start), all.size());
        commands.push_back(
            {all.substr(start, end - start), static_cast<unsigned>(step * commands.size())});
        start = end + 1;
    }
    std::vector<pthread_t> threads(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        pthread_create(&threads[i], nullptr, runOne, &commands[i]);
    }
    for (pthread_t thread : threads) {
        pthread_join(thread, nullptr);
    }
}

// Run by dlopen, before any entry point.
__attribute__((constructor)) void whenLoaded() {
    if (behaves("load-crashes")) {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (behaves("load-exits")) {
        std::exit(5);
    }
}

int32_t listing(char** entries, int32_t* count, char* errorText) {
    if (behaves("greedy")) {
        return 1400000;
    }
    if (behaves("overcount")) {
        *count = 100000;
        return 0;
    }
    if (behaves("negative-count")) {
        *count = -5;
        return 0;
    }
    if (behaves("silent-failure")) {
        return -1;
    }
    if (behaves("stray-result")) {
        return 2;
    }
    if (behaves("unterminated-name")) {
        std::memset(entries[0], 'A', MAXMPIOPATHLEN);
        *count = 1;
        return 0;
    }
    if (behaves("unterminated-error")) {
        std::memset(errorText, 'E', MAXMPIOERRORLEN);
        return -1;
    }
    if (behaves("throws")) {
        throw 42;
    }
    if (behaves("throws-std")) {
        throw std::runtime_error("boom");
    }
    if (behaves("crashes")) {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (behaves("overruns")) {
        std::memset(entries[*count - 1], 'O', 2 * MAXMPIOPATHLEN);
    }
    if (behaves("aborts")) {
        std::abort();
    }
    if (behaves("threads")) {
        runCommandsOnThreads();
    }
    if (behaves("exits")) {
        std::exit(3);
    }
    *count = 0;
    return 0;
}

}  // namespace

extern "C" {

const char* getVendorName(void) {
    if (behaves("vendor-null")) {
        return nullptr;
    }
    if (behaves("vendor-wild")) {
        return reinterpret_cast<const char*>(16);
    }
    return "Broken";
}
int32_t init(void*, void*, void*) {
    return 0;
}
int32_t refreshMPIO(void*, void*, void*) {
    return 0;
}
int32_t isPartitionDevice(void*, void*, void*, void*, void*) {
    return 0;
}
int32_t getPartitionDevices(void*, void*, void*, int32_t* partitionCount, int32_t, void*, void*) {
    if (partitionCount != nullptr) {
        *partitionCount = 0;
    }
    return 0;
}
int32_t getMPIODevices(void*, char** devices, int32_t* deviceCount, void*, char* errorText) {
    return listing(devices, deviceCount, errorText);
}
int32_t isMPIODevice(void*, const char*, void*, char*) {
    return behaves("is-seven") ? 7 : 0;
}
int32_t getUnderlyingDevices(void*, const char*, char** paths, int32_t* pathCount, void*,
                             char* errorText) {
    return listing(paths, pathCount, errorText);
}
int32_t deleteMPIODevice(void*, const char*, void*, char*) {
    return behaves("delete-five") ? 5 : 0;
}
}
