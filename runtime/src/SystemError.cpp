// SPDX-License-Identifier: Apache-2.0
#include "SystemError.h"

#include <cstring>

namespace pemra {

std::string systemError(const char* what, const char* call, int error) {
    char buffer[256];
    // The GNU strerror_r returns its text, not always in `buffer`.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return std::string(what) + ": " + call + ": " + text;
}

}  // namespace pemra
