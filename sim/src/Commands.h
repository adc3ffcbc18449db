// The simulated vxdisk and vxdmpadm commands.
#ifndef VXSIM_COMMANDS_H
#define VXSIM_COMMANDS_H

#include <string>
#include <vector>

#include "Topology.h"

namespace vxsim {

struct CommandResult {
    int exitStatus = 0;
    std::string out;
    std::string err;
};

// `args` are the words after the program name.
CommandResult runVxdisk(const std::string& topologyPath, const std::vector<std::string>& args);
CommandResult runVxdmpadm(const std::string& topologyPath, const std::vector<std::string>& args);

}  // namespace vxsim

#endif
