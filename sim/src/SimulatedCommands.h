// SPDX-License-Identifier: Apache-2.0
// The simulated vxdisk and vxdmpadm commands: what each invocation answers.
#ifndef VXSIM_SIMULATED_COMMANDS_H
#define VXSIM_SIMULATED_COMMANDS_H

#include <string>
#include <vector>

#include "Topology.h"

namespace vxsim {

struct CommandResult {
    int exitStatus = 0;
    std::string out;
    std::string err;
};

struct HeldTopology;

// `args` are the words after the program name; `topology` is the file
// `held` as read at the start of the invocation. Changes re-read the file
// under a lock.
CommandResult runVxdisk(const HeldTopology& held, const Topology& topology,
                        const std::vector<std::string>& args);
CommandResult runVxdmpadm(const Topology& topology, const std::vector<std::string>& args);

}  // namespace vxsim

#endif
