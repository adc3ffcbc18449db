// SPDX-License-Identifier: Apache-2.0
#include "Answers.h"

namespace probe {

const char* entryPointName(EntryPoint entry) {
    switch (entry) {
        case EntryPoint::getVendorName:
            return "getVendorName";
        case EntryPoint::getMPIODevices:
            return "getMPIODevices";
        case EntryPoint::isMPIODevice:
            return "isMPIODevice";
        case EntryPoint::getUnderlyingDevices:
            return "getUnderlyingDevices";
        case EntryPoint::deleteMPIODevice:
            break;
    }
    return "deleteMPIODevice";
}

size_t namesToRead(const Answer& answer) {
    if (answer.end != Answer::End::returned || answer.result != 0 || answer.count < 0 ||
        answer.count > answer.capacity) {
        return 0;
    }
    return static_cast<size_t>(answer.count);
}

}  // namespace probe
