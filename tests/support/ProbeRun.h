// SPDX-License-Identifier: Apache-2.0
// mpio-probe run through /bin/sh, as a user or a script runs it.
#ifndef VXDMP_TESTS_PROBE_RUN_H
#define VXDMP_TESTS_PROBE_RUN_H

#include <regex>
#include <string>

#include "ExpectedFiles.h"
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

// `text` with every place it names that differs from build to build written
// as a placeholder: timings as "N s", the folders of this build's plug-in
// and simulator as @LIB@ and @VXSIM@, the system's grep and awk as @GREP@
// and @AWK@, and the probe's own version, string ABI and kind of build, as
// JSON gives them, as @VERSION@, @ABI@ and @KIND@.
inline std::string normalised(const std::string& text) {
    auto replaced = [](std::string out, const std::string& what, const std::string& with) {
        for (size_t at = out.find(what); !what.empty() && at != std::string::npos;
             at = out.find(what, at + with.size())) {
            out.replace(at, what.size(), with);
        }
        return out;
    };
    // Each of these ends in a line feed, which is not part of the name.
    const auto found = [](const std::string& command) {
        const std::string line = runShell(command).output;
        return line.substr(0, line.empty() ? 0 : line.size() - 1);
    };
    const std::string grep = found("PATH=/usr/bin:/bin command -v grep");
    const std::string awk = found("PATH=/usr/bin:/bin command -v awk");
    const std::string lib =
        found("dirname \"$(realpath " + quoteShellWord(VXDMP_PLUGIN_PATH) + ")\"");
    std::string out = withoutTimings(text);
    out = replaced(out, VXSIM_DIR, "@VXSIM@");
    out = replaced(out, lib, "@LIB@");
    out = replaced(out, grep, "@GREP@");
    out = replaced(out, awk, "@AWK@");
    out = std::regex_replace(out, std::regex("\"probe_version\": \"[^\"]*\""),
                             "\"probe_version\": \"@VERSION@\"");
    out = std::regex_replace(out, std::regex("\"string_abi\": \"[^\"]*\""),
                             "\"string_abi\": \"@ABI@\"");
    out = std::regex_replace(out, std::regex("\\((C\\+\\+11|old) string ABI\\)"),
                             "(@ABI@ string ABI)");
    return std::regex_replace(out, std::regex("\"build\": \"[^\"]*\""), "\"build\": \"@KIND@\"");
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

// The shell words that list the environ files of every process carrying
// `marker` in its environment, the shell's own lookup left out.
inline std::string environsMarked(const std::string& marker) {
    return "grep -lsa " + quoteShellWord(marker) + " /proc/[0-9]*/environ | grep -v /self/";
}

// How many processes carry `marker` in their environment.
inline std::string processesMarked(const std::string& marker) {
    return runShell(environsMarked(marker) + " | wc -l").output;
}

// Kills whatever carries `marker` in its environment: what a failed test
// would otherwise leave running.
inline void endProcessesMarked(const std::string& marker) {
    runShell("for f in $(" + environsMarked(marker) +
             "); do p=${f#/proc/}; kill -9 ${p%/environ}; done");
}

#endif
