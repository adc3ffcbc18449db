// SPDX-License-Identifier: Apache-2.0
#include "Answers.h"

namespace probe {

// Gives zero unless the call returned 0 with a count from 0 to capacity, so the result never
// exceeds the buffers offered.
size_t namesToRead(const Answer& answer) {
    if (answer.end != Answer::End::returned || answer.result != 0 || answer.count < 0 ||
        answer.count > answer.capacity) {
        return 0;
    }
    return static_cast<size_t>(answer.count);
}

}  // namespace probe
