// SPDX-License-Identifier: Apache-2.0
// How the four entry points that run commands turn a failed command into the
// host's error text and a return code.
#ifndef VXDMP_COMMAND_FAILURE_GUARD_H
#define VXDMP_COMMAND_FAILURE_GUARD_H

#include <cstdint>

#include "PemraException.h"

// Copies `message` into the caller's error buffer: at most MAXMPIOERRORLEN - 1
// bytes of it, then NUL bytes to the buffer's end.
void copyErrorText(char* errorText, const char* message);

// Runs `body` and returns its result. A PemraException raised inside ends
// there: its message goes to `errorText` and `failureCode` is returned.
// Every other exception passes to the host untouched.
template <typename Body>
int32_t returnCodeOf(char* errorText, int32_t failureCode, Body&& body) {
    try {
        return body();
    } catch (const PemraException& failure) {
        copyErrorText(errorText, failure.getMessage());
        return failureCode;
    }
}

#endif
