// SPDX-License-Identifier: Apache-2.0
// The one replayer of a capture, for mpio-probe --replay and for the
// simulator serving a capture (VXSIM_CAPTURE) alike, with one rule:
//
// - A command is known by its words where its line is a plain list of them
//   (words apart by blanks, '...' quoting, a backslash before one
//   character), as the simulator receives its invocations; otherwise, a
//   pipeline say, by its line as written.
// - The n-th time one process runs a command, the n-th recorded run of it
//   answers, with the output, error text and result it had there. A
//   command run more often than it was recorded, or never recorded, has
//   no answer. (Each invocation of the simulator is a process of its own:
//   it gets the first recorded run.)
// - A command that timed out there runs here as long as it ran there, then
//   ends as the time limit ended it there: killed by SIGKILL.
#ifndef COMMON_REPLAY_H
#define COMMON_REPLAY_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CaptureFile.h"

namespace common {

// The words of `line` as the shell would split it, for the plain forms
// above. False for anything else (a pipeline, an expansion).
bool shellWords(const std::string& line, std::vector<std::string>& words);

// What a recorded command gives back where it is replayed.
struct Replayed {
    std::string output;
    std::string error;
    int32_t result = 0;
    uint64_t microseconds = 0;  // as long as it took there
    bool killed = false;        // it timed out there: it ends killed here
};

class Replay {
  public:
    // Holds `capture`, which must outlive it. Safe on several threads.
    explicit Replay(const Capture& capture);

    // The next recorded run of the command `line`, or of the invocation
    // `words` (the program's name, then its arguments); null when none is
    // left.
    const CapturedCommand* next(const std::string& line);
    const CapturedCommand* next(const std::vector<std::string>& words);

    // What `recorded` gives back; for one that timed out, only after it
    // has run as long as it ran there, and at least `atLeastSeconds`: a
    // caller whose own time limit ends it passes a little more than that
    // limit, so that its limit ends it, as it did there.
    static Replayed answer(const CapturedCommand& recorded, double atLeastSeconds = 0);

  private:
    const CapturedCommand* take(const std::string& key);

    std::mutex mutex_;
    // Each command's recorded runs, in order, and how many were taken.
    std::map<std::string, std::vector<const CapturedCommand*>> runs_;
    std::map<std::string, size_t> taken_;
};

}  // namespace common

#endif
