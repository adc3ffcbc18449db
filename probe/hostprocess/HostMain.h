// SPDX-License-Identifier: Apache-2.0
// The plug-in's host: the process of its own in which the probe loads the
// plug-in and calls it, so that nothing the plug-in does (closing
// descriptors, changing its user, blocking signals, looping, crashing)
// reaches the probe. It does what it is asked over its channel and reports
// what the plug-in did; the probe judges.
#ifndef MPIO_PROBE_HOST_MAIN_H
#define MPIO_PROBE_HOST_MAIN_H

#include <string>

#include "CaptureFile.h"

namespace probe {

struct HostSettings {
    std::string pluginFile;  // absolute, links in the last step kept
    std::string shownPath;   // as given, for messages
    bool shipTexts = false;  // send each command's output and error text
    // When set, every command is answered from this capture, in its order
    // for each command line, and none is run.
    const common::Capture* replay = nullptr;
    std::string replayName;  // the capture's file, for messages
    // The probe's time limit on each command, 0 for none: a command that
    // timed out in the capture waits for it here.
    double timeoutSeconds = 0;
};

// Where the host process keeps its channel and what the plug-in prints.
constexpr int kHostChannelFd = 3;

// From the fork on: sets up the process (its own group, default signals,
// only its channel and standard streams open, standard output and error
// into `printed`), then serves the probe's requests on `channel` until it
// is told to quit or the probe goes. Never returns.
[[noreturn]] void serveAsHost(int channel, int printed, const HostSettings& settings);

}  // namespace probe

#endif
