// SPDX-License-Identifier: Apache-2.0
// One call of PemraProcess::system as the plug-in made it, in either string
// ABI. The probe defines PemraProcess::system once per ABI; each definition
// describes its call through this neutral form, which names no std::string,
// and one hop serves both.
#ifndef MPIO_PROBE_RUNNER_CALL_H
#define MPIO_PROBE_RUNNER_CALL_H

#include <cstddef>
#include <cstdint>

#include "StringAbi.h"

namespace probe {

struct RunnerCall {
    StringAbi abi;
    const char* command;
    void* arguments;  // the definition's own, handed back to the functions below
    // Calls the runtime's definition `function` with the arguments, the
    // plug-in's number and flag among them, unchanged.
    int32_t (*forward)(void* function, void* arguments);
    void (*appendOutput)(void* arguments, const char* text, size_t size);
    void (*appendError)(void* arguments, const char* text, size_t size);
    // The output and error text as they stand.
    void (*texts)(void* arguments, const char** output, size_t* outputSize, const char** error,
                  size_t* errorSize);
};

// Reports the call and forwards it to the runtime (see RunnerHop.h).
int32_t hopCall(const RunnerCall& call);

// Where a command run by the probe itself leaves its texts.
using TakeTexts = void (*)(void* to, const char* output, size_t outputSize, const char* error,
                           size_t errorSize);

// Runs `command` through the program's own PemraProcess::system of one
// string ABI, as the plug-in would: it takes the hop, is reported, and is
// forwarded to the runtime or answered from a capture.
int32_t runAsPluginCxx11(const char* command, TakeTexts take, void* to);
int32_t runAsPluginOld(const char* command, TakeTexts take, void* to);

}  // namespace probe

#endif
