// SPDX-License-Identifier: Apache-2.0
#include "CommandFailure.h"

#include "PemraException.h"

namespace {
constexpr const char* kModuleName = "VeritasDMP_utils";
constexpr int kFailureCode = -1;
}  // namespace

// Callers pass their own __LINE__, because expanding the macro here would give every failure the
// same line. Module name and code -1 are fixed, so only site, line and message tell failures
// apart.
void raiseCommandFailure(const char* site, const std::string& command,
                         const std::string& errorOutput, int line) {
    const std::string message =
        "Error: cmd: '" + command + "' failed with error: '" + errorOutput + "'";
    throw PemraException(site, message.c_str(), kModuleName, line, kFailureCode);
}
