// SPDX-License-Identifier: Apache-2.0
#include "DevicePathBuffer.h"

#include <cstdio>

#include "VeritasDMP.h"

// Joins both parts in one bounded snprintf call, which truncates a longer path without reporting
// it.
void writeDevicePath(char* buffer, const char* prefix, const std::string& name) {
    std::snprintf(buffer, MAXMPIOPATHLEN, "%s%s", prefix, name.c_str());
}
