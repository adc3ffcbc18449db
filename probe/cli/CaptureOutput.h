// SPDX-License-Identifier: Apache-2.0
// The file capture --output writes: made in the folder of the name given,
// held by its descriptor and, as root, held to root's rule (TrustedPath.h);
// written under a temporary name beside it and linked to its own name only
// once it is complete, so that a capture that fails or is interrupted
// leaves nothing under that name, and nothing it did not make is ever
// overwritten. The masks of a masked capture go beside it, in NAME.masks,
// made the same way.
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

    // Makes the temporary file for `path`, mode 0600, and with `masks`
    // the one for its masks. False, with the reason, when `path` (or its
    // masks' name) names something already, when a link or a folder on
    // the way is not to be trusted (`refused`), or when a file cannot be
    // made.
    bool open(const std::string& path, bool masks, std::string& problem, bool& refused);
    bool opened() const { return files_[0].valid(); }
    // The name the masks are kept under, as the user would type it.
    std::string masksName() const { return shown_ + kMasksSuffix; }

    // Writes `text` (and `masks`) whole, then gives the files their names,
    // the masks first. False, with the reason, when either fails; then no
    // file is left, under its name or a temporary one.
    bool complete(const std::string& text, const std::string& masks, std::string& problem);

    static constexpr const char* kMasksSuffix = ".masks";

  private:
    void discard();

    std::string shown_;  // the name as given
    common::UniqueFd folder_;
    // The capture's, then its masks': names, temporary names, files.
    std::string names_[2];
    std::string temporaries_[2];
    common::UniqueFd files_[2];
};

// Removes the temporary files of the capture being written, if any.
// Async-signal-safe: for signal handlers, which then end the process.
void removePartialCaptureOnSignal() noexcept;

}  // namespace probe

#endif
