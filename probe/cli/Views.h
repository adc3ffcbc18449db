// SPDX-License-Identifier: Apache-2.0
// The three ways the probe shows a report: a table for people, one line per
// path for scripts, a JSON document. Every text from outside is escaped.
#ifndef MPIO_PROBE_VIEWS_H
#define MPIO_PROBE_VIEWS_H

#include <string>

#include "Options.h"
#include "Report.h"

namespace probe {

// The members of a JSON document as a subcommand adds them (Views.cpp).
struct JsonMembers;

// A subcommand's standard output, and its members of the JSON document.
using TextView = std::string (*)(const Report& report, const Options& options);
using JsonView = void (*)(const Report& report, JsonMembers& members);

// Each subcommand's views.
std::string listText(const Report& report, const Options& options);
std::string pathsText(const Report& report, const Options& options);
std::string conformText(const Report& report, const Options& options);
std::string isText(const Report& report, const Options& options);
std::string offlineText(const Report& report, const Options& options);
std::string whyText(const Report& report, const Options& options);
std::string checksText(const Report& report, const Options& options);
void listJson(const Report& report, JsonMembers& members);
void pathsJson(const Report& report, JsonMembers& members);
void conformJson(const Report& report, JsonMembers& members);
void isJson(const Report& report, JsonMembers& members);
void offlineJson(const Report& report, JsonMembers& members);
void whyJson(const Report& report, JsonMembers& members);
void checksJson(const Report& report, JsonMembers& members);

// Standard output of a successful run, in the view `options` ask for.
std::string successView(const Report& report, const Options& options);

// The failure's lines for standard error, each "mpio-probe: ..." or an
// indented line of advice.
std::string failureLines(const Report& report);

// Lines for standard error, one per device whose paths could not be
// listed, then what the report advises.
std::string rowFailureLines(const Report& report);

// An error text as shown on a terminal: one trailing line feed dropped,
// also where the plug-in's failure message closes its quote behind it.
std::string shownError(const std::string& error);

// The document of a run that stopped at a usage error.
std::string jsonUsageError(const std::string& command, const std::string& problem);

// The whole JSON document, success or failure.
std::string jsonView(const Report& report, const Options& options);

// One row per path, the device and its path count on its first row. A
// device name wider than the column stands on a line of its own, so one
// long name does not widen every row.
std::string deviceTable(const std::string& vendor, const std::vector<DeviceRow>& rows,
                        bool headings, const char* noun = "multipath device");

// One line per path, "DEVICE PATH"; a device without paths has a line of
// its own with "-" for the path.
std::string rawTable(const std::vector<DeviceRow>& rows);

// "mpio-probe 1.0.0 (C++11 string ABI, local build)".
std::string versionLine();

}  // namespace probe

#endif
