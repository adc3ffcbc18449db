// SPDX-License-Identifier: Apache-2.0
// What one run of the probe found: the one model from which the table, the
// raw lines and the JSON document are all made.
#ifndef MPIO_PROBE_REPORT_H
#define MPIO_PROBE_REPORT_H

#include <string>
#include <vector>

#include "Check.h"
#include "CommandRecord.h"
#include "Conform.h"

namespace probe {

struct DeviceRow {
    std::string device;
    std::vector<std::string> paths;
    // When the plug-in could not list this device's paths: its error text.
    std::string error;
    // paths: the device as typed
    std::string typed;
};

struct Report {
    std::string subcommand;
    // every command: the plug-in's vendor name, once it is known
    std::string vendor;
    // list: every multipath device; paths: each device asked about
    std::vector<DeviceRow> rows;
    // is, paths, offline: the device as typed, and as the plug-in resolves it
    std::string typed;
    std::string device;
    bool multipath = false;  // is
    bool offline = false;    // offline
    // doctor; capture: the checks of the server's environment
    std::vector<Check> checks;
    // every command: the runtime the plug-in bound
    std::string runtime;
    // why
    struct Why {
        bool known = false;   // the volume manager knows the device
        bool listed = false;  // getMPIODevices lists it
        std::string status;   // as the volume manager's listing gives it
        std::vector<std::string> paths;
        std::string reason;  // the one line that says why
    } why;
    // conform: each case's outcome
    ConformReport conform;
    // with --trace and --json
    std::vector<CommandRecord> commands;
    // capture: what the capture holds that went wrong on the server (the
    // plug-in's reported failure, the time limit), as lines of standard
    // error; the capture is complete all the same.
    std::vector<std::string> held;
    // On failure: the message, one line of outside text shown escaped, and
    // lines of advice.
    bool failed = false;
    // ... because the probe refused: root's rule refused a path
    // (TrustedPath.h), or offline a device that is not multipath. Exit
    // status 2, as for a usage error.
    bool refused = false;
    std::string error;
    std::vector<std::string> advice;
    // What to look at first, where the probe can tell (the volume manager
    // not found): after the advice in text, a member of its own in JSON.
    std::string hint;
};

}  // namespace probe

#endif
