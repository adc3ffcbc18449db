// SPDX-License-Identifier: Apache-2.0
#include "OutputLines.h"
#include "PemraProcess.h"
#include "VeritasDMP_utils.h"

bool runCommand(std::string& command, LineList& lines, std::string& errorOutput) {
    errorOutput.clear();
    std::string output;
    const int32_t result = PemraProcess::system(command.c_str(), &output, &errorOutput, 0, false);
    // Error text fails the run even with result 0: the volume manager reports
    // some refusals on standard error while exiting successfully.
    if (result != 0 || !errorOutput.empty()) {
        return false;
    }
    appendOutputLines(output, lines);
    return true;
}
