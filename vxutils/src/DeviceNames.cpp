// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cctype>

#include "DeviceShortName.h"
#include "VeritasDMP_utils.h"

// Reduces device paths to short names through the shared header rule, and upper-cases text in
// place.
void GetDevShortName(const std::string& devicePath, std::string& shortName) {
    shortName = vxdmp::deviceShortName(devicePath);
}

std::string StringToUpper(std::string& source, std::string& target) {
    // Stops at the end of `target`: it is never lengthened.
    const size_t count = std::min(source.size(), target.size());
    for (size_t i = 0; i < count; ++i) {
        // The cast to unsigned char is required: toupper is undefined for negative values other
        // than EOF, which a signed char can hold.
        const int upper = std::toupper(static_cast<unsigned char>(source[i]));
        target[i] = static_cast<char>(static_cast<unsigned char>(upper & 0xFF));
    }
    // Characters of the target past the source's length stay as they were: "ab" over "wxyz" gives
    // "AByz".
    return target;
}
