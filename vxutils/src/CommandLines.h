// SPDX-License-Identifier: Apache-2.0
// The volume manager's command lines. A device name always enters a line as
// one single-quoted shell word, so no character of it can change what runs.
#ifndef VXDMP_COMMAND_LINES_H
#define VXDMP_COMMAND_LINES_H

#include <string>

std::string onlineDiskListing();
std::string pathCountQuery(const std::string& deviceName);
std::string publicPathQuery(const std::string& deviceName);
std::string subpathListing(const std::string& deviceName);
std::string offlineCommand(const std::string& deviceName);

#endif
