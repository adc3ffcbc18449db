// SPDX-License-Identifier: Apache-2.0
// A path resolved as the kernel resolves it, one component at a time, each
// folder held by its descriptor, so that the result is the file that was
// checked and not whatever its name stands for a moment later; every step
// after the resolution works from the folder it returns (openat, fstatat,
// renameat, unlinkat, temporary files made inside it), never from the path
// again.
//
// What it trusts on the way, for everyone: in a folder that is sticky and
// writable by others (a shared /tmp), a link is followed only when it
// belongs to the caller or to the folder's owner, whatever the system's
// fs.protected_symlinks says.
//
// And, run as root, the one rule for everything root reads, writes or runs
// (the plug-in, a topology and the files beside it, a capture, TMPDIR and
// the private folder): every folder from "/" down, and the file itself,
// belongs to root and no other user or group can write it (group write
// counts as someone else's unless the group is root's). A sticky folder
// that others may write is allowed for the entries in it that root owns. A
// refusal names the path, what broke the rule and whose it is, in one
// line.
#ifndef COMMON_TRUSTED_PATH_H
#define COMMON_TRUSTED_PATH_H

#include <sys/stat.h>

#include <string>

#include "UniqueFd.h"

namespace common {

struct TrustedFile {
    std::string real;      // absolute, without links or dot steps
    UniqueFd folder;       // the folder that holds it
    std::string name;      // its name there
    int error = 0;         // on failure, the system's error, or 0
    bool refused = false;  // on failure: the rule refused what it met
};

// Resolves every link of `path` but, when `keepLastLink`, the last
// component itself, which is then checked against the rules but left as
// named (the folder is resolved; a loader's $ORIGIN is the link's folder).
// A last component that does not exist is no failure: `name` names it, for
// the caller to create in `folder`. False, with `problem`, when a step
// breaks a rule (`refused`) or cannot be taken.
bool resolveTrusted(const std::string& path, TrustedFile& file, std::string& problem,
                    bool keepLastLink = false);

// Whether a link of the owner `linkOwner` may be followed in a folder of
// mode `folderMode` owned by `folderOwner`, by the caller.
bool mayFollowLink(unsigned folderMode, unsigned folderOwner, unsigned linkOwner);

// Whether root's rule holds for the file or folder of status `info`: empty
// when it does, else what breaks it ("belongs to user 1000", "may be
// written by everyone"). Always empty for a caller that is not root.
std::string rootRuleBroken(const struct stat& info);

// The one line of a refusal of `path` by root's rule, where the file or
// folder `real` of status `info` broke it as `broken` says.
std::string rootRuleRefusal(const std::string& path, const std::string& real,
                            const struct stat& info, const std::string& broken);

}  // namespace common

#endif
