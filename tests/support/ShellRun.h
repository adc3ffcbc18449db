// SPDX-License-Identifier: Apache-2.0
// One command through the stand-in process runner, for tests that need a
// real shell.
#ifndef VXDMP_TESTS_SHELL_RUN_H
#define VXDMP_TESTS_SHELL_RUN_H

#include <string>

#include "PemraProcess.h"

struct ShellRun {
    int32_t result = 0;
    std::string output;
    std::string errorOutput;
};

inline ShellRun runShell(const std::string& command) {
    ShellRun r;
    r.result = PemraProcess::system(command.c_str(), &r.output, &r.errorOutput, 0, false);
    return r;
}

#endif
