// SPDX-License-Identifier: Apache-2.0
// A report file written whole, as a CI job reads it: made under a
// temporary name in its folder, which is resolved and held as root's rule
// says (TrustedPath.h), and renamed over the name given once complete.
// What stood under that name, a file or a link, is replaced, never
// followed or written through; a reader never sees half a file.
#ifndef COMMON_REPLACE_FILE_H
#define COMMON_REPLACE_FILE_H

#include <sys/types.h>

#include <string>

namespace common {

// False, with `problem`, when the folder is not to be trusted (`refused`)
// or the file cannot be written; no temporary file is left.
bool replaceFileTrusted(const std::string& path, const std::string& text, mode_t mode,
                        std::string& problem, bool& refused);

}  // namespace common

#endif
