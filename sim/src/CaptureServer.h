// SPDX-License-Identifier: Apache-2.0
// The simulator serving a capture (VXSIM_CAPTURE): each invocation of
// vxdisk or vxdmpadm is answered from the first command of the capture
// that the probe ran itself with the same words, with its output, error
// text and exit status, so that a host's own tests run against a captured
// server without the probe.
#ifndef VXSIM_CAPTURE_SERVER_H
#define VXSIM_CAPTURE_SERVER_H

#include <string>
#include <vector>

#include "SimulatedCommands.h"

namespace vxsim {

// The words of `line` as the shell would split it, for the plain forms the
// probe writes: words apart by blanks, '...' quoting, and a backslash
// before one character outside quotes. False for anything else (a
// pipeline, an expansion).
bool shellWords(const std::string& line, std::vector<std::string>& words);

// Answers `invocation` (the program's name, then its arguments) from the
// capture file `path`.
CommandResult answerFromCapture(const std::string& path,
                                const std::vector<std::string>& invocation);

}  // namespace vxsim

#endif
