// SPDX-License-Identifier: Apache-2.0
// The volume-manager command layer: reduces device paths to the names the
// volume manager knows, builds its command lines, runs them through the host's
// process runner and reads their output. Failures of a command are raised as
// PemraException carrying the failure message; nothing here catches anything.
#ifndef VERITASDMP_UTILS_H
#define VERITASDMP_UTILS_H

#include <cstdint>
#include <string>
#include <vector>

#define VXDMP_UTILS_API __attribute__((visibility("default")))

// One entry per non-empty line of a command's standard output, in order.
using LineList = std::vector<std::string>;

// Runs `command` once through PemraProcess::system. Returns false when the
// runner's result is non-zero or it left any error text; `lines` is then
// untouched and `errorOutput` holds that text. On success appends each
// non-empty line of standard output (split at line feeds only, up to the
// first NUL byte, nothing trimmed) to `lines`, and `errorOutput` is empty.
VXDMP_UTILS_API bool runCommand(std::string& command, LineList& lines, std::string& errorOutput);

// Appends the names of all online disks, in listing order.
VXDMP_UTILS_API void GetDevices(LineList& diskNames, std::string& errorOutput);

// The number of paths of one disk; 0 when the listing shows none. Values past
// the 32-bit range saturate at its limits.
VXDMP_UTILS_API void GetNumPaths(const std::string& deviceName, int32_t& numPaths,
                                 std::string& errorOutput);

// The public path of one disk; empty when the listing shows none.
VXDMP_UTILS_API void GetPubPath(const std::string& deviceName, std::string& pubPath,
                                std::string& errorOutput);

// Appends the names of the paths beneath one DMP node, in listing order.
VXDMP_UTILS_API void GetUnderlyingDevs(std::string& deviceName, LineList& pathNames,
                                       std::string& errorOutput);

// Takes one disk offline in the volume manager.
VXDMP_UTILS_API void PutItOffline(std::string& deviceName, std::string& errorOutput);

// The last "/"-separated component of `devicePath` once every blank is
// removed and one trailing "/" dropped.
VXDMP_UTILS_API void GetDevShortName(const std::string& devicePath, std::string& shortName);

// Writes the upper-case form of `source` over the first characters of
// `target`, never past its end, and returns a copy of `target`. `source` and
// `target` may be the same string.
VXDMP_UTILS_API std::string StringToUpper(std::string& source, std::string& target);

#endif
