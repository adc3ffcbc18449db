// SPDX-License-Identifier: Apache-2.0
// New entries made inside a folder held by its descriptor, under names
// that stand for nothing yet: created only if nothing stands there, so
// that a link or a file planted at the name makes the creation fail, never
// a write through it.
#ifndef COMMON_FOLDER_ENTRIES_H
#define COMMON_FOLDER_ENTRIES_H

#include <sys/types.h>

#include <string>

#include "UniqueFd.h"

namespace common {

// A new file STEM.XXXXXX in `folder`, open for writing, of `mode` whatever
// the umask; `name` receives its name. Invalid, with errno set, when none
// can be made.
UniqueFd createUniqueFile(int folder, const std::string& stem, mode_t mode, std::string& name);

// A new folder STEM.XXXXXX in `folder`, of mode 0700 whatever the umask,
// opened; `name` receives its name. Invalid, with errno set, when none can
// be made.
UniqueFd createUniqueFolder(int folder, const std::string& stem, std::string& name);

}  // namespace common

#endif
