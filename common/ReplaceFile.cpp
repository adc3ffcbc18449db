// SPDX-License-Identifier: Apache-2.0
#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FolderEntries.h"
#include "TrustedPath.h"
#include "WholeFiles.h"

namespace common {

// Resolves the path to a held folder and a name, writes the text to a new file in that folder,
// flushes it to disk and renames it over the name. Both steps use the same folder descriptor, so
// the rename stays within that folder. `refused` is set only when resolving fails, so the caller
// gives it a value beforehand.
bool replaceFileTrusted(const std::string& path, const std::string& text, mode_t mode,
                        std::string& problem, bool& refused) {
    TrustedFile place;
    if (!resolveTrusted(path, place, problem, true)) {
        refused = place.refused;
        problem = place.refused ? problem : place.error != 0 ? std::strerror(place.error) : problem;
        return false;
    }
    std::string temporary;
    const UniqueFd file =
        createUniqueFile(place.folder.get(), "." + place.name + ".partial", mode, temporary);
    if (!file.valid()) {
        problem = std::strerror(errno);
        return false;
    }
    // The mode asked for, whatever the umask.
    const bool written =
        ::fchmod(file.get(), mode) == 0 && writeAll(file.get(), text) && ::fsync(file.get()) == 0 &&
        ::renameat(place.folder.get(), temporary.c_str(), place.folder.get(), place.name.c_str()) ==
            0;
    // Saved at once, since unlinkat may change errno before the message is made.
    const int error = errno;
    if (!written) {
        ::unlinkat(place.folder.get(), temporary.c_str(), 0);
        problem = std::strerror(error);
        return false;
    }
    return true;
}

}  // namespace common
