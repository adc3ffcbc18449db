// SPDX-License-Identifier: Apache-2.0
// mpio-probe doctor: each thing the plug-in needs, checked in the order in
// which a host depends on it, one line each, with what to do on failure.
#ifndef MPIO_PROBE_DOCTOR_H
#define MPIO_PROBE_DOCTOR_H

#include <string>
#include <vector>

#include "Check.h"

namespace probe {

class PluginProcess;

// Runs every check against the plug-in at `file` (absolute; `shown` as
// given), loaded in `host`; later checks are skipped when the plug-in does
// not load. The listing is traced and bound by the time limit as every
// command is. Where `environment` is given (a replay), its checks stand for
// those of this server's shell, tools and locale.
std::vector<Check> runChecks(const std::string& shown, const std::string& file, PluginProcess& host,
                             const std::vector<Check>& environment);

// The checks of the server's shell, tools, volume manager and locale.
std::vector<Check> environmentChecks();

// No check failed or was skipped.
bool allPassed(const std::vector<Check>& checks);

}  // namespace probe

#endif
