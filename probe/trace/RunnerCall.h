// SPDX-License-Identifier: Apache-2.0
// One call of PemraProcess::system as the plug-in made it, in either string
// ABI. The probe defines PemraProcess::system once per ABI; each definition
// describes its call through this neutral form, which names no std::string,
// and the same trace, watchdog and records serve both.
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
    // Calls the runtime's definition `function` with the arguments.
    int32_t (*forward)(void* function, void* arguments);
    void (*appendError)(void* arguments, const char* text);
    // The output and error text as they stand.
    void (*texts)(void* arguments, const char** output, size_t* outputSize, const char** error,
                  size_t* errorSize);
};

// Times, records and watches the call, forwarding it to the runtime.
int32_t traceCall(const RunnerCall& call);

// The probe's own definitions of PemraProcess::system, one per ABI.
const void* ownSystemDefinitionCxx11();
const void* ownSystemDefinitionOld();

}  // namespace probe

#endif
