// SPDX-License-Identifier: Apache-2.0
#include "VolumeManagerText.h"

#include <sstream>

namespace probe {

// The disks of the volume manager's whole listing, with their status
// (everything after the fourth field), in its order.
std::vector<std::pair<std::string, std::string>> listedDisks(const std::string& listing) {
    std::vector<std::pair<std::string, std::string>> disks;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        // Fewer than five fields means no status, which also drops blank lines; "DEVICE" starts
        // the heading.
        if (fields.size() < 5 || fields[0] == "DEVICE") {
            continue;
        }
        std::string status;
        for (size_t i = 4; i < fields.size(); ++i) {
            // Words are joined by one blank, however many stood between them: "d1 auto - - online
            // invalid" gives "d1" with "online invalid".
            status += (i > 4 ? " " : "") + fields[i];
        }
        disks.emplace_back(fields[0], status);
    }
    return disks;
}

// The path names of one disk's detail, after its "numpaths:" line.
std::vector<std::string> detailPaths(const std::string& detail) {
    std::vector<std::string> paths;
    std::istringstream lines(detail);
    bool after = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        // Tested before `after` is set below, so the "numpaths:" line is not itself taken for a
        // path. From there to the end, the first word of each line that is not blank counts as
        // one.
        if (after && !first.empty()) {
            paths.push_back(first);
        }
        after = after || first == "numpaths:";
    }
    return paths;
}

std::string pathOwner(const std::string& listing, const std::string& path) {
    std::istringstream lines(listing);
    size_t column = std::string::npos;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        if (!fields.empty() && fields[0] == "NAME") {
            for (size_t i = 0; i < fields.size(); ++i) {
                // The column is found by its heading rather than by a fixed position. Rows before
                // the first heading are passed over, as no column is known yet.
                column = fields[i] == "DMPNODENAME" ? i : column;
            }
            continue;
        }
        // The size test also keeps fields[0] from being read on a blank line, and skips a row too
        // short to have the column. The name must match whole: "sda" does not find "sdaa".
        if (column != std::string::npos && column < fields.size() && fields[0] == path) {
            return fields[column];
        }
    }
    return "";
}

}  // namespace probe
