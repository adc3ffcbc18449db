// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_COMMAND_FAILURE_H
#define VXDMP_COMMAND_FAILURE_H

#include <string>

// Raises PemraException with the failure message of `command`, naming
// `site` as the failure site and `line` as the raising statement's line.
[[noreturn]] void raiseCommandFailure(const char* site, const std::string& command,
                                      const std::string& errorOutput, int line);

#endif
