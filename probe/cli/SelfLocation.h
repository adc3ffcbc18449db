// SPDX-License-Identifier: Apache-2.0
// Where the probe itself lies, to find what was installed with it.
#ifndef MPIO_PROBE_SELF_LOCATION_H
#define MPIO_PROBE_SELF_LOCATION_H

#include <string>

namespace probe {

// The probe's folder, links resolved: from /proc/self/exe, or where /proc
// is not mounted (a minimal chroot) from `argv0`, a path or a name found on
// PATH. False, with the reason, when neither tells.
bool programDirectory(const char* argv0, std::string& directory, std::string& problem);

// The probe's own binary, opened for the host process to run: the file
// that runs now, through /proc/self/exe, or where /proc is not mounted the
// file `argv0` names. -1, with the reason, when it cannot be opened.
int openOwnProgram(const char* argv0, std::string& problem);

}  // namespace probe

#endif
