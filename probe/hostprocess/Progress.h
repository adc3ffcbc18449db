// SPDX-License-Identifier: Apache-2.0
// Where a run stands, for the progress line: the step it is at of the
// steps it takes, what that step does, and how far it is through its own
// total.
#ifndef MPIO_PROBE_PROGRESS_H
#define MPIO_PROBE_PROGRESS_H

#include <cstddef>

namespace probe {

class Progress {
  public:
    virtual ~Progress() = default;
    // Step `step` of `steps` begins: `what` of `total` items ("paths of
    // %zu of %zu devices"), or, with a total of 0, the step as it shows
    // before it can be counted.
    virtual void phase(int step, int steps, const char* what, size_t total) = 0;
    // `done` of the step's items are done.
    virtual void advanced(size_t done) = 0;
};

// Where nothing is shown.
class NoProgress : public Progress {
  public:
    void phase(int, int, const char*, size_t) override {}
    void advanced(size_t) override {}
};

}  // namespace probe

#endif
