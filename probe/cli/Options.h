// SPDX-License-Identifier: Apache-2.0
// The probe's command line, parsed the GNU way (getopt_long): options may
// stand anywhere, an optional argument is taken only after "=".
#ifndef MPIO_PROBE_OPTIONS_H
#define MPIO_PROBE_OPTIONS_H

#include <string>

namespace probe {

enum class TraceLevel { off, summary, full };

struct Options {
    std::string command;  // a name of the command table; help or version
    std::string device;
    std::string plugin;
    bool simulate = false;
    std::string topology;  // empty: a private copy of the example
    bool json = false;
    bool raw = false;
    bool noHeadings = false;
    bool quiet = false;
    bool yes = false;
    TraceLevel trace = TraceLevel::off;
    double timeoutSeconds = 0;  // 0: no limit
    std::string replay;         // a capture to answer every command from
    std::string output;         // capture: the file to write
    bool hostname = false;      // capture: record the host's name
};

// Fills `options`; on a usage error returns false with a one-line `problem`.
bool parseOptions(int argc, char** argv, Options& options, std::string& problem);

// Whether --json stands among the arguments, whatever else is wrong with
// them: a usage error is then a JSON document too.
bool asksForJson(int argc, char** argv);

extern const char kUsageText[];

}  // namespace probe

#endif
