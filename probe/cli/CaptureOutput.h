// SPDX-License-Identifier: Apache-2.0
// The file capture --output writes: made in the folder of the name given,
// held by its descriptor and, as root, held to root's rule (TrustedPath.h);
// written under a temporary name beside it and linked to its own name only
// once it is complete, so that a capture that fails or is interrupted
// leaves nothing under that name, and nothing it did not make is ever
// overwritten.
#ifndef MPIO_PROBE_CAPTURE_OUTPUT_H
#define MPIO_PROBE_CAPTURE_OUTPUT_H

#include <string>

#include "UniqueFd.h"

namespace probe {

class CaptureOutput {
  public:
    CaptureOutput() = default;
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;
    // Removes the temporary file of a capture that was not completed.
    ~CaptureOutput();

    // Makes the temporary file for `path`, mode 0600. False, with the
    // reason, when `path` names something already, when a link or a
    // folder on the way is not to be trusted (`refused`), or when the file
    // cannot be made.
    bool open(const std::string& path, std::string& problem, bool& refused);
    bool opened() const { return file_.valid(); }

    // Writes `text` whole, then gives the file its name. False, with the
    // reason, when either fails; the temporary file is gone then too.
    bool complete(const std::string& text, std::string& problem);

  private:
    void discard();

    std::string shown_;  // the name as given
    common::UniqueFd folder_;
    std::string name_;
    std::string temporary_;
    common::UniqueFd file_;
};

// Removes the temporary file of the capture being written, if any.
// Async-signal-safe: for signal handlers, which then end the process.
void removePartialCaptureOnSignal() noexcept;

}  // namespace probe

#endif
