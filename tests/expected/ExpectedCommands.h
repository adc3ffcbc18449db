// SPDX-License-Identifier: Apache-2.0
// The volume manager's command lines as the plug-in must run them, written
// here from the interface alone, independently of the command layer's own
// code, for every test that checks what reached the runner.
#ifndef VXDMP_TESTS_EXPECTED_COMMANDS_H
#define VXDMP_TESTS_EXPECTED_COMMANDS_H

#include <algorithm>
#include <string>

namespace expected {

// `name` as one single-quoted shell word, each quote inside as '\''.
inline std::string quoted(const std::string& name) {
    std::string word = "'";
    for (const char c : name) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// The last component of a device path, blanks removed, one trailing slash
// dropped.
inline std::string shortName(const std::string& path) {
    std::string name = path;
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

inline std::string onlineDiskListing() {
    return "vxdisk list | grep online | grep -v DEVICE | awk '{print $1}'";
}

inline std::string pathCountQuery(const std::string& name) {
    return "vxdisk list " + quoted(name) + " | grep numpaths | awk '{print $2}'";
}

inline std::string publicPathQuery(const std::string& name) {
    return "vxdisk list " + quoted(name) +
           " | grep pubpaths | awk '{print $2}' | awk -F= '{print $2}'";
}

inline std::string subpathListing(const std::string& name) {
    return "vxdmpadm getsubpaths dmpnodename=" + quoted(name) +
           " | grep -v = | grep -v NAME | awk '{print $1}'";
}

inline std::string offlineCommand(const std::string& name) {
    return "vxdisk offline " + quoted(name);
}

}  // namespace expected

#endif
