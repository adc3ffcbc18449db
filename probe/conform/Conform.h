// SPDX-License-Identifier: Apache-2.0
// mpio-probe conform: a catalogue of named cases, each written from the
// plug-in interface as its header documents it, each run against a fresh
// host process so that one case's damage cannot colour the next, each
// ending in PASS, FAIL (what was seen against what the interface requires)
// or SKIP (why). The cases run on the simulated volume manager, on a
// topology of every kind of disk, unless --live asks for this server's
// own; faults are the simulator's alone.
#ifndef MPIO_PROBE_CONFORM_H
#define MPIO_PROBE_CONFORM_H

#include <string>
#include <vector>

#include "PluginProcess.h"
#include "Progress.h"

namespace probe {

struct ConformSettings {
    // Each case's host process is started with these.
    PluginProcess::Settings host;
    std::string simulatorDir;  // holds vxdisk and vxdmpadm
    std::string topologyText;  // the server the cases run on
    bool live = false;         // this server's volume manager, read-only cases only
    std::string allowOffline;  // live: the one device the offline case may take
    std::string only;          // cases whose names match, when not empty
    std::string skip;          // cases whose names match are left out
};

struct CaseOutcome {
    enum class Result { pass, fail, skip };
    std::string name;
    std::string checks;  // what the case checks, in a line
    Result result = Result::pass;
    std::string detail;  // FAIL: what was seen against what is required; SKIP: why
    double seconds = 0;
};

struct ConformReport {
    std::string vendor;   // as the plug-in names itself, once loaded
    std::string backend;  // "simulator" or "live"
    std::vector<CaseOutcome> cases;
    bool failed() const;
};

// Runs every case the settings select, in the catalogue's order; each is
// told to `progress` as a step of all those selected.
ConformReport runConformance(const ConformSettings& settings, Progress& progress);

struct CatalogueEntry {
    const char* name;
    const char* checks;
};

// Every case, in its order: what the manual lists.
std::vector<CatalogueEntry> conformCatalogue();

// How many of the report's cases ended with this result: the one count
// that the lines, the JUnit document and the JSON summary all give.
size_t casesWith(const ConformReport& report, CaseOutcome::Result result);

// The views: one line per case and a summary, each case's detail through
// `shown` (the plug-in's texts are outside input); a JUnit document, which
// every CI system reads.
std::string conformLines(const ConformReport& report, std::string (*shown)(const std::string&));
std::string junitDocument(const ConformReport& report);

}  // namespace probe

#endif
