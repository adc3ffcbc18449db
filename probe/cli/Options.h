// SPDX-License-Identifier: Apache-2.0
// The probe's command line, parsed the GNU way (getopt_long): options may
// stand anywhere, an optional argument is taken only after "=".
#ifndef MPIO_PROBE_OPTIONS_H
#define MPIO_PROBE_OPTIONS_H

#include <string>
#include <vector>

namespace probe {

enum class TraceLevel { off, summary, full };

struct Options {
    std::string subcommand;            // a name of the subcommand table; help or version
    std::string device;                // the first DEVICE
    std::vector<std::string> devices;  // every DEVICE, for paths of several
    std::string plugin;
    bool simulate = false;
    std::string topology;  // empty: a private copy of the example
    bool json = false;
    bool raw = false;
    bool noHeadings = false;
    bool quiet = false;
    bool yes = false;
    bool force = false;  // offline: a device that is not multipath too
    TraceLevel trace = TraceLevel::off;
    double timeoutSeconds = 0;  // 0: no limit
    std::string replay;         // a capture to answer every command from
    std::string output;         // capture: the file to write
    bool hostname = false;      // capture: record the host's name, unmasked
    bool noMask = false;        // capture: mask nothing
    bool maskNames = false;     // capture: mask disk, group and enclosure names too
    // conform: the cases to run and leave out, the JUnit report, the
    // server's own volume manager, the one device offline may take there.
    std::string only;
    std::string skip;
    std::string junit;
    bool live = false;
    std::string allowOffline;
    // list, paths, capture: how many of the plug-in's calls (or the
    // probe's own listings) are made at once.
    unsigned jobs = 1;
    // The long names of the options given, in their order.
    std::vector<std::string> given;
};

// Fills `options`; on a usage error returns false with a one-line `problem`.
bool parseOptions(int argc, char** argv, Options& options, std::string& problem);

// Whether --json stands among the arguments, whatever else is wrong with
// them: a usage error is then a JSON document too.
bool asksForJson(int argc, char** argv);

// What --help shows: every subcommand and option, from their tables.
std::string usageText();

}  // namespace probe

#endif
