// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "BufferCapacity.h"
#include "CommandFailureGuard.h"
#include "DevicePathBuffer.h"
#include "VeritasDMP.h"
#include "VeritasDMP_utils.h"

namespace {
// Serves two entry points that act on one device path: one lists the paths below it, the other
// passes it to PutItOffline. Both first turn the path into a short name with GetDevShortName. Both
// bodies run inside returnCodeOf, which is given kCommandFailed and the caller's error buffer.
constexpr int32_t kCommandFailed = -1;
constexpr const char* kPathPrefix = "/dev/";
}  // namespace

int32_t getUnderlyingDevices(void* /*context*/, const char* devicePath, char** paths,
                             int32_t* pathCount, void* /*reserved*/, char* errorText) {
    return returnCodeOf(errorText, kCommandFailed, [&]() -> int32_t {
        std::string errorOutput;
        std::string shortName;
        GetDevShortName(devicePath, shortName);
        LineList pathNames;
        GetUnderlyingDevs(shortName, pathNames, errorOutput);

        // Nothing is written unless every entry fits.
        const int32_t found = static_cast<int32_t>(pathNames.size());
        // If five paths are found and usableCapacity gives four, the call returns 5 and leaves
        // *pathCount and paths untouched. Zero means the list was written.
        if (found > usableCapacity(*pathCount)) {
            return found;
        }
        *pathCount = found;
        for (int32_t i = 0; i < found; ++i) {
            writeDevicePath(paths[i], kPathPrefix, pathNames[static_cast<size_t>(i)]);
        }
        return 0;
    });
}

int32_t deleteMPIODevice(void* /*context*/, const char* devicePath, void* /*reserved*/,
                         char* errorText) {
    return returnCodeOf(errorText, kCommandFailed, [&]() -> int32_t {
        std::string errorOutput;
        std::string shortName;
        GetDevShortName(devicePath, shortName);
        PutItOffline(shortName, errorOutput);
        return 0;
    });
}
