// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "BufferCapacity.h"
#include "CommandFailureGuard.h"
#include "DevicePathBuffer.h"
#include "VeritasDMP.h"
#include "VeritasDMP_utils.h"

namespace {
constexpr int32_t kListingFailed = -1;
constexpr int32_t kNotMultipath = 0;
constexpr int32_t kMultipath = 1;
constexpr const char* kDmpNodePrefix = "/dev/vx/dmp/";

bool isMultipath(int32_t numPaths) {
    return numPaths > 1;
}
}  // namespace

int32_t getMPIODevices(void* /*context*/, char** devices, int32_t* deviceCount, void* /*reserved*/,
                       char* errorText) {
    // A PemraException raised in the body leaves before the count is stored, so -1 comes back with
    // *deviceCount unchanged, though buffers filled by then keep their paths.
    return returnCodeOf(errorText, kListingFailed, [&]() -> int32_t {
        std::string errorOutput;
        LineList diskNames;
        GetDevices(diskNames, errorOutput);

        // Every disk is queried even when the buffers run out, so that the
        // host learns how many entries it needs from a single call.
        const int32_t capacity = usableCapacity(*deviceCount);
        int32_t found = 0;
        for (const std::string& name : diskNames) {
            int32_t numPaths = 0;
            GetNumPaths(name, numPaths, errorOutput);
            if (!isMultipath(numPaths)) {
                continue;
            }
            // Writing stops at the capacity but counting goes on: with 2 buffers and 3 multipath
            // disks, two paths are written, found reaches 3, and 3 is returned with *deviceCount
            // still 2.
            if (found < capacity) {
                writeDevicePath(devices[found], kDmpNodePrefix, name);
            }
            ++found;
        }
        if (found > capacity) {
            return found;
        }
        *deviceCount = found;
        return 0;
    });
}

int32_t isMPIODevice(void* /*context*/, const char* devicePath, void* /*reserved*/,
                     char* errorText) {
    // The failure code equals the answer for a single-path device, so only errorText tells the two
    // apart.
    return returnCodeOf(errorText, kNotMultipath, [&]() -> int32_t {
        std::string errorOutput;
        std::string shortName;
        // The query takes the last path component: "/dev/vx/dmp/disk_0" is asked about as
        // "disk_0".
        GetDevShortName(devicePath, shortName);
        int32_t numPaths = 0;
        GetNumPaths(shortName, numPaths, errorOutput);
        return isMultipath(numPaths) ? kMultipath : kNotMultipath;
    });
}
