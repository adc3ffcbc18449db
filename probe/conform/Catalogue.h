// SPDX-License-Identifier: Apache-2.0
// The conformance cases, one row each: its name, what it checks, what it
// needs of the server, the simulator's fault it runs under, and the case
// itself.
#ifndef MPIO_PROBE_CATALOGUE_H
#define MPIO_PROBE_CATALOGUE_H

#include <string>
#include <vector>

#include "CaseContext.h"

namespace probe {

struct ConformCase {
    const char* name;
    const char* checks;
    // It needs the volume manager's answers to the plug-in's commands:
    // skipped for another vendor's plug-in on the simulator, which serves
    // the commands of this one alone.
    bool needsCommands;
    // It needs the simulator's faults: skipped with --live.
    bool needsFaults;
    // It takes a device offline: on the simulator, or live only with
    // --allow-offline.
    bool changesServer;
    // VXSIM_FAULT for the case's host process, or empty.
    const char* fault;
    Verdict (*run)(CaseContext& context);
};

const std::vector<ConformCase>& conformCases();

// The device the cases name where one is needed: the first listed.
std::string firstDevice(CaseContext& context);

}  // namespace probe

#endif
