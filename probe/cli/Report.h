// SPDX-License-Identifier: Apache-2.0
// What one run of the probe found: the one model from which the table, the
// raw lines and the JSON document are all made.
#ifndef MPIO_PROBE_REPORT_H
#define MPIO_PROBE_REPORT_H

#include <string>
#include <vector>

#include "CommandRecord.h"
#include "Doctor.h"

namespace probe {

struct DeviceRow {
    std::string device;
    std::vector<std::string> paths;
    // When the plug-in could not list this device's paths: its error text.
    std::string error;
};

struct Report {
    std::string command;
    // every command: the plug-in's vendor name, once it is known
    std::string vendor;
    // list: every multipath device; paths: the one device asked about
    std::vector<DeviceRow> rows;
    // is, paths, offline: the device as typed, and as the plug-in resolves it
    std::string typed;
    std::string device;
    bool multipath = false;  // is
    bool offline = false;    // offline
    // doctor
    std::vector<Check> checks;
    // with --trace and --json
    std::vector<CommandRecord> commands;
    // On failure: the message, one line of outside text shown escaped, and
    // lines of advice.
    bool failed = false;
    std::string error;
    std::vector<std::string> advice;
};

}  // namespace probe

#endif
