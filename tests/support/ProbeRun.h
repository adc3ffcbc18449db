// SPDX-License-Identifier: Apache-2.0
// mpio-probe run through /bin/sh, as a user or a script runs it.
#ifndef VXDMP_TESTS_PROBE_RUN_H
#define VXDMP_TESTS_PROBE_RUN_H

#include <regex>
#include <string>

#include "ShellRun.h"
#include "ShellWord.h"
#include "TemporaryFolder.h"

inline std::string probeCommand() {
    return quoteShellWord(MPIO_PROBE);
}

inline ShellRun runProbe(const std::string& arguments) {
    return runShell(probeCommand() + " " + arguments);
}

// `text` with every duration ("in 0.123 s", "0.4 s") written as "N s", so
// that whole outputs can be compared.
inline std::string withoutTimings(const std::string& text) {
    return std::regex_replace(text, std::regex("[0-9]+\\.[0-9]+ s\\b"), "N s");
}

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A folder holding a copy of the plug-in, beside which the test puts the
// runtime it wants the plug-in to load.
class PluginCopy {
  public:
    explicit PluginCopy(const std::string& runtime, const std::string& plugin = VXDMP_PLUGIN_PATH) {
        std::string copy =
            "cp " + quoteShellWord(plugin) + " " + folder_.quoted() + "/libVeritasDMP.so";
        if (!runtime.empty()) {
            copy += " && cp " + quoteShellWord(runtime) + " " + folder_.quoted();
        }
        runShell(copy);
    }
    std::string plugin() const { return quoteShellWord(folder_.file("libVeritasDMP.so")); }
    const std::string& dir() const { return folder_.path(); }

  private:
    TemporaryFolder folder_;
};

#endif
