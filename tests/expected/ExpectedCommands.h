// SPDX-License-Identifier: Apache-2.0
// The volume manager's command lines as the plug-in must run them, written
// here from the interface alone, for every test that checks what reached
// the runner. Each takes the device's word as it must stand in the line,
// quotes and all, written out by the test: the quoting rule itself is not
// written again here, so that a fault in it cannot hide in the
// expectation.
#ifndef VXDMP_TESTS_EXPECTED_COMMANDS_H
#define VXDMP_TESTS_EXPECTED_COMMANDS_H

#include <stdexcept>
#include <string>

namespace expected {

// 'NAME' for a name that holds no quote, which is all quoting does to it;
// a name with one is written out by its test.
inline std::string plainWord(const std::string& name) {
    if (name.find('\'') != std::string::npos) {
        throw std::logic_error("write the quoted word of " + name + " out in the test");
    }
    return "'" + name + "'";
}

inline std::string onlineDiskListing() {
    return "vxdisk list | grep online | grep -v DEVICE | awk '{print $1}'";
}

inline std::string pathCountQuery(const std::string& word) {
    return "vxdisk list " + word + " | grep numpaths | awk '{print $2}'";
}

inline std::string publicPathQuery(const std::string& word) {
    return "vxdisk list " + word + " | grep pubpaths | awk '{print $2}' | awk -F= '{print $2}'";
}

inline std::string subpathListing(const std::string& word) {
    return "vxdmpadm getsubpaths dmpnodename=" + word +
           " | grep -v = | grep -v NAME | awk '{print $1}'";
}

inline std::string offlineCommand(const std::string& word) {
    return "vxdisk offline " + word;
}

}  // namespace expected

#endif
