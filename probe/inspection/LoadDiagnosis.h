// SPDX-License-Identifier: Apache-2.0
// Why a plug-in did not load, and what to do about it, from the loader's
// error: the messages an administrator meets when a build does not fit the
// system or the host's runtime.
#ifndef MPIO_PROBE_LOAD_DIAGNOSIS_H
#define MPIO_PROBE_LOAD_DIAGNOSIS_H

#include <string>

namespace probe {

// Advice for the loader's `error` on `pluginPath`, one or more lines, each
// ending in a line feed; empty when the error is of no known kind.
std::string explainLoadFailure(const std::string& pluginPath, const std::string& error);

}  // namespace probe

#endif
