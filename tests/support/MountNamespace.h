// SPDX-License-Identifier: Apache-2.0
// Whether a test can have a mount namespace of its own, and if not, the
// true reason: an ordinary user may not make one; root inside a chroot or
// a container without the right cannot either.
#ifndef VXDMP_TESTS_MOUNT_NAMESPACE_H
#define VXDMP_TESTS_MOUNT_NAMESPACE_H

#include <unistd.h>

#include <string>

#include "ShellRun.h"

// Empty when `unshare --mount` works here; else why it does not.
inline std::string whyNoMountNamespace() {
    const ShellRun tried = runShell("unshare --mount true");
    if (tried.result == 0) {
        return "";
    }
    std::string said = tried.errorOutput;
    while (!said.empty() && said.back() == '\n') {
        said.pop_back();
    }
    if (geteuid() != 0) {
        return "a mount namespace of its own needs root, and this test runs as uid " +
               std::to_string(geteuid());
    }
    return "no mount namespace can be made here, though this test runs as root (" +
           (said.empty() ? "unshare --mount failed" : said) + ")";
}

#endif
