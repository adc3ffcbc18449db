// SPDX-License-Identifier: Apache-2.0
// A run of the probe as a capture (CaptureFile.h): what was probed and
// where, the server's environment as the doctor sees it, and every command
// with its texts; and a capture read back for --replay.
#ifndef MPIO_PROBE_CAPTURE_RECORD_H
#define MPIO_PROBE_CAPTURE_RECORD_H

#include <string>
#include <vector>

#include "CaptureFile.h"
#include "Check.h"
#include "Options.h"
#include "Report.h"

namespace probe {

// The host's name, as the system gives it.
std::string hostName();

common::Capture captureOf(const Report& report, const Options& options,
                          const std::string& pluginPath, const std::string& pluginFile);

// The checks a capture holds, as the doctor shows them.
std::vector<Check> replayedChecks(const common::Capture& capture);

// Reads the capture at `path`: links checked against the rule of protected
// links, a regular file within its bound. False with `problem`.
bool loadCapture(const std::string& path, common::Capture& capture, std::string& problem,
                 bool& refused);

}  // namespace probe

#endif
