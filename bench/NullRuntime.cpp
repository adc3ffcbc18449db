// SPDX-License-Identifier: Apache-2.0
// A runtime that runs nothing: PemraProcess::system answers each of the
// plug-in's command lines at once, from NULL_RUNTIME_DISKS online disks of
// two paths each, so that what a host costs beside the plug-in's own work
// can be measured with no process started at all.
#include <cstdlib>
#include <cstring>
#include <string>

#include "PemraProcess.h"

namespace {

long disks() {
    const char* count = std::getenv("NULL_RUNTIME_DISKS");
    return count != nullptr ? std::atol(count) : 1;
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The name between the first pair of single quotes.
std::string quotedName(const char* command) {
    const char* start = std::strchr(command, '\'');
    const char* end = start != nullptr ? std::strchr(start + 1, '\'') : nullptr;
    return end != nullptr ? std::string(start + 1, end) : std::string();
}

}  // namespace

int32_t PemraProcess::system(const char* command, std::string* output, std::string*, int32_t,
                             bool) {
    if (startsWith(command, "vxdisk list |")) {
        const long count = disks();
        output->reserve(static_cast<size_t>(count) * 12);
        for (long i = 0; i < count; ++i) {
            *output += "disk" + std::to_string(i) + "\n";
        }
    } else if (startsWith(command, "vxdisk list '")) {
        *output = "2\n";
    } else if (startsWith(command, "vxdmpadm getsubpaths")) {
        const std::string name = quotedName(command);
        *output = name + "a\n" + name + "b\n";
    }
    return 0;
}
