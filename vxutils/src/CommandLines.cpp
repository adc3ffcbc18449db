// SPDX-License-Identifier: Apache-2.0
#include "CommandLines.h"

#include "ShellWord.h"

// Builds the command text for each volume-manager query or action; nothing is run here. Query
// lines are pipelines that cut a listing down to one bare field per line, which the callers take
// without further parsing.
std::string onlineDiskListing() {
    return "vxdisk list | grep online | grep -v DEVICE | awk '{print $1}'";
}

std::string pathCountQuery(const std::string& deviceName) {
    return "vxdisk list " + quoteShellWord(deviceName) + " | grep numpaths | awk '{print $2}'";
}

std::string publicPathQuery(const std::string& deviceName) {
    // The first awk takes the second blank-separated field and the second awk what follows its
    // "=": from "pubpaths: block=/dev/a char=/dev/b" it takes "block=/dev/a", then "/dev/a".
    return "vxdisk list " + quoteShellWord(deviceName) +
           " | grep pubpaths | awk '{print $2}' | awk -F= '{print $2}'";
}

std::string subpathListing(const std::string& deviceName) {
    return "vxdmpadm getsubpaths dmpnodename=" + quoteShellWord(deviceName) +
           " | grep -v = | grep -v NAME | awk '{print $1}'";
}

std::string offlineCommand(const std::string& deviceName) {
    return "vxdisk offline " + quoteShellWord(deviceName);
}
