// SPDX-License-Identifier: Apache-2.0
#include "CommandFailure.h"
#include "CommandLines.h"
#include "LeadingNumber.h"
#include "VeritasDMP_utils.h"

// Each function builds a command line, runs it once through runCommand, and either turns the lines
// into its result or raises the failure. The error text is written to the caller's string before
// the throw, so it can still be read after catching. On failure the result arguments keep their
// earlier values.
void GetDevices(LineList& diskNames, std::string& errorOutput) {
    std::string command = onlineDiskListing();
    if (!runCommand(command, diskNames, errorOutput)) {
        raiseCommandFailure("VeritasDMP::GetDevices", command, errorOutput, __LINE__);
    }
}

void GetNumPaths(const std::string& deviceName, int32_t& numPaths, std::string& errorOutput) {
    std::string command = pathCountQuery(deviceName);
    LineList lines;
    if (!runCommand(command, lines, errorOutput)) {
        raiseCommandFailure("VeritasDMP::GetNumPaths", command, errorOutput, __LINE__);
    }
    // Only the first line counts: "4" gives 4, and no line or one without leading digits gives 0.
    numPaths = lines.empty() ? 0 : leadingNumber(lines.front());
}

void GetPubPath(const std::string& deviceName, std::string& pubPath, std::string& errorOutput) {
    std::string command = publicPathQuery(deviceName);
    LineList lines;
    if (!runCommand(command, lines, errorOutput)) {
        raiseCommandFailure("VeritasDMP::GetPubPath", command, errorOutput, __LINE__);
    }
    // A successful run without output clears the path, so no value from an earlier call survives.
    if (lines.empty()) {
        pubPath.clear();
    } else {
        pubPath = std::move(lines.front());
    }
}

void GetUnderlyingDevs(std::string& deviceName, LineList& pathNames, std::string& errorOutput) {
    std::string command = subpathListing(deviceName);
    if (!runCommand(command, pathNames, errorOutput)) {
        raiseCommandFailure("VeritasDMP::GetUnderlyingDevs", command, errorOutput, __LINE__);
    }
}

void PutItOffline(std::string& deviceName, std::string& errorOutput) {
    std::string command = offlineCommand(deviceName);
    // runCommand needs a list to fill, but success alone matters here, so the output is dropped.
    LineList ignored;
    if (!runCommand(command, ignored, errorOutput)) {
        raiseCommandFailure("VeritasDMP::PutItOffline", command, errorOutput, __LINE__);
    }
}
