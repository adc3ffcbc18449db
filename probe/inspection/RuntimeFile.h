// SPDX-License-Identifier: Apache-2.0
// The host runtime's file, as the build names it: what a plug-in needs
// beside it, and what the probe looks for among the loaded libraries.
#ifndef MPIO_PROBE_RUNTIME_FILE_H
#define MPIO_PROBE_RUNTIME_FILE_H

#ifndef MPIO_PROBE_RUNTIME_FILE
#error "MPIO_PROBE_RUNTIME_FILE names the host runtime's file"
#endif

namespace probe {

// The file name of the host runtime a plug-in needs (libPemraLib.so).
constexpr const char* runtimeFileName() {
    return MPIO_PROBE_RUNTIME_FILE;
}

}  // namespace probe

#endif
