#include "Doctor.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "HostCalls.h"
#include "LoadDiagnosis.h"
#include "Plugin.h"
#include "RunnerInterposer.h"
#include "TextOutput.h"

namespace probe {
namespace {

Check passed(const std::string& name, const std::string& detail) {
    return Check{name, Check::Result::ok, detail, ""};
}

Check failed(const std::string& name, const std::string& detail, const std::string& advice) {
    return Check{name, Check::Result::failed, detail, advice};
}

Check skipped(const std::string& name, const std::string& why) {
    return Check{name, Check::Result::skipped, why, ""};
}

// The first executable `program` on PATH, or empty.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

Check programCheck(const std::string& program, const std::string& advice) {
    const std::string found = onPath(program);
    if (found.empty()) {
        const char* path = std::getenv("PATH");
        return failed(program + " on PATH",
                      std::string("not found in ") + (path ? path : "(no PATH)"), advice);
    }
    return passed(program + " on PATH", found);
}

}  // namespace

std::vector<Check> runChecks(const std::string& pluginPath) {
    std::vector<Check> checks;
    if (access(pluginPath.c_str(), R_OK) != 0) {
        checks.push_back(failed("plug-in file", pluginPath + ": cannot be read",
                                "give the installed plug-in with --plugin PATH"));
    } else {
        checks.push_back(passed("plug-in file", pluginPath));
    }

    std::string reason;
    void* handle = openPlugin(pluginPath, reason);
    Plugin plugin;
    bool complete = false;
    if (handle == nullptr) {
        const std::string advice = explainLoadFailure(pluginPath, reason);
        checks.push_back(failed("plug-in loads", reason,
                                advice.empty() ? "see the loader's message above" : advice));
        for (const char* name : {"runtime bound", "entry points"}) {
            checks.push_back(skipped(name, "the plug-in did not load"));
        }
    } else {
        checks.push_back(passed("plug-in loads", "with RTLD_NOW, as a host loads it"));
        std::string runtime;
        std::string problem;
        if (bindRunner(handle, runtime, problem)) {
            checks.push_back(passed("runtime bound", runtime));
        } else {
            checks.push_back(failed("runtime bound", problem,
                                    "the plug-in must be linked to the host's libPemraLib.so"));
        }
        const std::string missing = resolveEntryPoints(handle, plugin);
        complete = missing.empty();
        checks.push_back(complete ? passed("entry points", "all nine")
                                  : failed("entry points", "missing: " + missing,
                                           "this is not a complete multipath plug-in"));
    }

    checks.push_back(access("/bin/sh", X_OK) == 0
                         ? passed("/bin/sh", "the shell the runner hands commands to")
                         : failed("/bin/sh", "missing", "every command runs through /bin/sh"));
    checks.push_back(programCheck("grep", "install grep"));
    checks.push_back(programCheck("awk", "install an awk (mawk or gawk)"));
    const std::string vxAdvice =
        "add the volume manager's folder (usually /opt/VRTS/bin) to PATH, or use --simulate";
    checks.push_back(programCheck("vxdisk", vxAdvice));
    checks.push_back(programCheck("vxdmpadm", vxAdvice));

    if (!complete) {
        checks.push_back(skipped("read-only listing", "the plug-in is not usable"));
    } else {
        std::vector<std::string> devices;
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = listDevices(plugin, devices);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char detail[96];
        std::snprintf(detail, sizeof detail, "%zu multipath device%s in %.3f s", devices.size(),
                      devices.size() == 1 ? "" : "s", seconds);
        checks.push_back(outcome.ok ? passed("read-only listing", detail)
                                    : failed("read-only listing", outcome.error,
                                             "see the error text; mpio-probe --trace list "
                                             "shows each command"));
    }
    return checks;
}

std::string checkLines(const std::vector<Check>& checks) {
    std::string out;
    for (const Check& check : checks) {
        const char* mark = check.result == Check::Result::ok       ? "ok  "
                           : check.result == Check::Result::failed ? "FAIL"
                                                                   : "skip";
        char name[32];
        std::snprintf(name, sizeof name, "%-18s", check.name.c_str());
        out += std::string(mark) + "  " + name + " " + printable(check.detail) + "\n";
        // Advice lines, the loader's diagnosis among them, under the check.
        size_t start = 0;
        while (start < check.advice.size()) {
            size_t end = check.advice.find('\n', start);
            if (end == std::string::npos) {
                end = check.advice.size();
            }
            const size_t text = check.advice.find_first_not_of(' ', start);
            if (text < end) {
                out += "      " + check.advice.substr(text, end - text) + "\n";
            }
            start = end + 1;
        }
    }
    return out;
}

bool allPassed(const std::vector<Check>& checks) {
    for (const Check& check : checks) {
        if (check.result != Check::Result::ok) {
            return false;
        }
    }
    return true;
}

}  // namespace probe
