// SPDX-License-Identifier: Apache-2.0
#ifndef PEMRA_PIPE_H
#define PEMRA_PIPE_H

#include <string>

#include "UniqueFd.h"

namespace pemra {

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Creates a close-on-exec pipe whose two ends are both above the standard
// descriptors, so that moving them onto 0, 1 and 2 in the child can never
// overwrite one another, even in a host that closed its own standard streams.
// On failure returns false and sets `problem`.
bool makePipe(Pipe& pipe, std::string& problem);

}  // namespace pemra

#endif
