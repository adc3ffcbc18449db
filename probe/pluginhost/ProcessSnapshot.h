// SPDX-License-Identifier: Apache-2.0
// What a host process is, as far as a plug-in could change it behind the
// host's back: its open descriptors, child processes (a zombie included),
// threads, signal dispositions and mask, environment, working folder,
// umask and locale. Taken before and after a call, the difference says
// what the call left changed.
#ifndef MPIO_PROBE_PROCESS_SNAPSHOT_H
#define MPIO_PROBE_PROCESS_SNAPSHOT_H

#include <string>
#include <vector>

namespace probe {

struct ProcessSnapshot {
    std::vector<std::string> descriptors;  // "N -> what it names"
    std::vector<std::string> children;     // "PID (state)"
    size_t threads = 0;
    std::vector<std::string> signals;  // "SIGNAL handler flags", where not the default
    std::string mask;
    std::vector<std::string> environment;
    std::string folder;
    unsigned umask = 0;
    std::string locale;
};

// The calling process as it is now. Safe to call on any thread of it.
ProcessSnapshot takeSnapshot();

// What differs from `before` to `after`, one phrase each ("descriptor 7 ->
// /dev/null opened", "umask 022 became 077"); empty when nothing does.
std::vector<std::string> differences(const ProcessSnapshot& before, const ProcessSnapshot& after);

}  // namespace probe

#endif
