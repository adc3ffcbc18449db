// SPDX-License-Identifier: Apache-2.0
// Paths as the probe reads them: resolved, split, and searched for as the
// shell searches PATH.
#ifndef MPIO_PROBE_FILE_PATHS_H
#define MPIO_PROBE_FILE_PATHS_H

#include <string>

namespace probe {

// `path` with its links and "." and ".." steps resolved, or as given when
// it names nothing.
std::string canonicalPath(const std::string& path);

// The folder `path` lies in: "." for a bare name, "/" at the top.
std::string directoryOf(const std::string& path);

// The first executable regular file `program` in the folders of
// `searchPath`, a list separated by ':' in which an empty entry is the
// current folder, as the shell finds it; empty when there is none.
std::string firstOnSearchPath(const std::string& searchPath, const std::string& program);

}  // namespace probe

#endif
