// mpio-probe doctor: each thing the plug-in needs, checked in the order in
// which a host depends on it, one line each, with what to do on failure.
#ifndef MPIO_PROBE_DOCTOR_H
#define MPIO_PROBE_DOCTOR_H

#include <string>
#include <vector>

namespace probe {

struct Check {
    std::string name;
    enum class Result { ok, failed, skipped } result = Result::ok;
    std::string detail;  // what was found, or why it failed
    std::string advice;  // what to do, when it failed
};

// Runs every check against the plug-in at `pluginPath`; later checks are
// skipped when the plug-in does not load.
std::vector<Check> runChecks(const std::string& pluginPath);

// The checks as lines for a terminal.
std::string checkLines(const std::vector<Check>& checks);

bool allPassed(const std::vector<Check>& checks);

}  // namespace probe

#endif
