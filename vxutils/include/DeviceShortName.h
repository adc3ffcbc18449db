// SPDX-License-Identifier: Apache-2.0
// The rule by which a device path names a volume-manager device: its last
// "/"-separated component, once every blank is removed and one trailing "/"
// dropped. Header-only, so that the plug-in's command layer and hosts of
// our own (the probe) share it in whichever string ABI each is built.
#ifndef VERITASDMP_DEVICE_SHORT_NAME_H
#define VERITASDMP_DEVICE_SHORT_NAME_H

#include <algorithm>
#include <string>

namespace vxdmp {

inline std::string deviceShortName(std::string path) {
    // Only blanks: tabs and line ends can be part of a real name.
    path.erase(std::remove(path.begin(), path.end(), ' '), path.end());
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        path.erase(0, slash + 1);
    }
    return path;
}

}  // namespace vxdmp

#endif
