// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_DEVICE_PATH_BUFFER_H
#define VXDMP_DEVICE_PATH_BUFFER_H

#include <string>

// Formats `prefix` and `name` into a device-name buffer: at most
// MAXMPIOPATHLEN - 1 characters and a NUL; the bytes behind the NUL keep
// their values.
void writeDevicePath(char* buffer, const char* prefix, const std::string& name);

#endif
