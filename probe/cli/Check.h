// SPDX-License-Identifier: Apache-2.0
// One check of what the plug-in needs, as the doctor runs it and a capture
// keeps it: one line each, with what to do on failure.
#ifndef MPIO_PROBE_CHECK_H
#define MPIO_PROBE_CHECK_H

#include <string>
#include <vector>

namespace probe {

struct Check {
    std::string name;
    // A warning does not fail the doctor: the plug-in works, with a limit.
    enum class Result { ok, failed, warning, skipped } result = Result::ok;
    std::string detail;               // what was found, or why it failed
    std::vector<std::string> advice;  // what to do, when it failed
};

}  // namespace probe

#endif
