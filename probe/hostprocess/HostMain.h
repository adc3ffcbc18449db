// SPDX-License-Identifier: Apache-2.0
// The host process: the probe's own binary run in its host mode, in which
// the probe loads the plug-in and calls it, so that nothing the plug-in
// does (closing descriptors, changing its user, blocking signals, looping,
// crashing, throwing, calling exit()) reaches the probe. It learns what to
// do from the probe's first frames (its settings, and the capture under
// --replay), does what it is asked over its channel, and reports what the
// plug-in did; the probe judges.
#ifndef MPIO_PROBE_HOST_MAIN_H
#define MPIO_PROBE_HOST_MAIN_H

#include <string>

#include "CaptureFile.h"

namespace probe {

// The argument that starts the probe's binary as the host process.
constexpr char kHostArgument[] = "--serve-as-plug-in-host";

// What the probe asks of its host process, before it starts it.
struct HostSettings {
    std::string pluginFile;  // absolute, links in the last step kept
    std::string shownPath;   // as given, for messages
    bool shipTexts = false;  // send each command's output and error text
    // When set, every command is answered from this capture, by the
    // replayer's rule (Replay.h), and none is run.
    const common::Capture* replay = nullptr;
    std::string replayName;  // the capture's file, for messages
    // The probe's time limit on each command, 0 for none: a command that
    // timed out in the capture waits for it there.
    double timeoutSeconds = 0;
};

// Whether the program was started as the host process: with that argument
// alone, and its channel standing as descriptor 3.
bool isHostInvocation(int argc, char** argv);

// The host process's life: its settings from the channel, then the probe's
// requests until it is told to quit or the probe goes. Returns the exit
// status.
int hostMain();

}  // namespace probe

#endif
