// SPDX-License-Identifier: Apache-2.0
// The simulator serving a capture (VXSIM_CAPTURE): each invocation of
// vxdisk or vxdmpadm is answered by the capture's replay (Replay.h), with
// the recorded output, error text and exit status, so that a host's own
// tests run against a captured server without the probe.
#ifndef VXSIM_CAPTURE_SERVER_H
#define VXSIM_CAPTURE_SERVER_H

#include <string>
#include <vector>

#include "SimulatedCommands.h"

namespace vxsim {

// Answers `invocation` (the program's name, then its arguments) from the
// capture file `path`. An invocation that timed out there ends here as it
// did there: the process is killed.
CommandResult answerFromCapture(const std::string& path,
                                const std::vector<std::string>& invocation);

}  // namespace vxsim

#endif
