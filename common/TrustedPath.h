// SPDX-License-Identifier: Apache-2.0
// A path resolved as the kernel resolves it, with the rule of protected
// links applied whatever the system's fs.protected_symlinks says: in a
// folder that is sticky and writable by everyone (a shared /tmp), a link is
// followed only when it belongs to the caller or to the folder's owner.
// Anyone may plant a link there; root must not be steered by it.
//
// The walk holds each folder by its descriptor, so the result is the file
// that was checked, not whatever a name stands for a moment later.
#ifndef COMMON_TRUSTED_PATH_H
#define COMMON_TRUSTED_PATH_H

#include <string>

namespace common {

struct TrustedFile {
    std::string real;   // absolute, without links or dot steps
    int folderFd = -1;  // the folder that holds it
    std::string name;   // its name there
    int error = 0;      // on failure, the system's error; 0 for a link refused
};

// Resolves every link of `path` but, when `keepLastLink`, the last
// component itself, which is then checked against the rule but left as
// named (the folder is resolved; a loader's $ORIGIN is the link's folder).
// False, with `problem`, when a link breaks the rule or a step cannot be
// taken. The caller closes `file.folderFd`.
bool resolveTrusted(const std::string& path, TrustedFile& file, std::string& problem,
                    bool keepLastLink = false);

// Whether a link of the owner `linkOwner` may be followed in a folder of
// mode `folderMode` owned by `folderOwner`, by the caller.
bool mayFollowLink(unsigned folderMode, unsigned folderOwner, unsigned linkOwner);

}  // namespace common

#endif
