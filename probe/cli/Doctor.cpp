// SPDX-License-Identifier: Apache-2.0
#include "Doctor.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ElfSymbols.h"
#include "FilePaths.h"
#include "HostedCalls.h"
#include "LinkMap.h"
#include "LoadDiagnosis.h"
#include "Plugin.h"
#include "PluginProcess.h"
#include "RuntimeFile.h"

namespace probe {
namespace {

// Runs the doctor's checks and collects one result for each. runChecks takes the plug-in through
// fileCheck, loadCheck and bindingChecks, each run only when the one before it succeeded, then
// adds the environment's checks and last a real listing. A stage that stops the chain adds skipped
// entries for those after it, so the same check names appear whatever fails. The plug-in's process
// is shared: loadCheck starts it and loads the plug-in, and listingCheck queries it and ends it.
// allPassed reduces the list to one verdict.
Check passed(const std::string& name, const std::string& detail) {
    return Check{name, Check::Result::ok, detail, {}};
}

Check failed(const std::string& name, const std::string& detail,
             const std::vector<std::string>& advice) {
    return Check{name, Check::Result::failed, detail, advice};
}

Check skipped(const std::string& name, const std::string& why) {
    return Check{name, Check::Result::skipped, why, {}};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Indentation is stripped and lines that are empty or hold only spaces are dropped, so
        // each entry is one piece of advice.
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos) {
            lines.push_back(line.substr(start));
        }
    }
    return lines;
}

// `path` with its folder's links and dot steps resolved; the file itself,
// which may be a link of its own (vxdisk to vxsim), stays as named.
std::string resolved(const std::string& path) {
    const std::string folder = canonicalPath(directoryOf(path));
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    // The root already ends in a slash, so none is added: "/" and "sh" give "/sh", while
    // "/opt/bin" and "vxdisk" give "/opt/bin/vxdisk".
    return folder + (folder == "/" ? "" : "/") + name;
}

// Where /bin/sh itself finds `program` when PATH is not set: every shell
// has a search path of its own then. `program` is one of the fixed names
// below, never outside text.
std::string foundByShell(const std::string& program) {
    std::FILE* shell = popen(("command -v " + program + " 2>/dev/null").c_str(), "r");
    if (shell == nullptr) {
        return "";
    }
    char line[PATH_MAX] = "";
    const bool read = std::fgets(line, sizeof line, shell) != nullptr;
    pclose(shell);
    std::string found = read ? line : "";
    if (!found.empty() && found.back() == '\n') {
        found.pop_back();
    }
    // For a builtin, a function or an alias, command -v prints something other than a path; only
    // an answer that starts with a slash counts as a file found.
    return found.rfind('/', 0) == 0 ? found : "";
}

Check programCheck(const std::string& program, const std::vector<std::string>& advice) {
    const std::string name = program + " on PATH";
    const char* path = std::getenv("PATH");
    // Only an unset PATH takes this way. One that is set but empty goes to firstOnSearchPath like
    // any other value.
    if (path == nullptr) {
        const std::string found = foundByShell(program);
        return found.empty()
                   ? failed(name,
                            "not found: PATH is not set, and the search path /bin/sh uses "
                            "without it does not hold it",
                            advice)
                   : passed(name, found +
                                      " (PATH is not set: /bin/sh finds it on its own "
                                      "search path, as it would for a host started "
                                      "without PATH)");
    }
    const std::string found = firstOnSearchPath(path, program);
    return found.empty() ? failed(name, std::string("not found in ") + path, advice)
                         : passed(name, resolved(found));
}

// GNU grep reads bytes that are not valid in the locale's character set
// as binary data and answers "binary file matches" instead of the line.
Check localeCheck() {
    const char* name = "commands' locale";
    std::string locale;
    const char* variable = "";
    // This is the order of precedence in POSIX, where an empty variable counts as unset: LC_ALL=C
    // wins over LANG=en_US.UTF-8 and passes, while an empty LC_ALL lets LANG decide.
    for (const char* candidate : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(candidate);
        if (value != nullptr && *value != '\0') {
            locale = value;
            variable = candidate;
            break;
        }
    }
    std::string lower;
    // Lowered by hand for ASCII letters only, so the result does not depend on the locale of this
    // process. Both "UTF-8" and "utf8" are then found by the test below.
    for (const char c : locale) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (lower.find("utf-8") == std::string::npos && lower.find("utf8") == std::string::npos) {
        return passed(name, locale.empty() ? "C (no locale set)" : locale);
    }
    // A warning, not a failure: allPassed lets it through. The variable is named so that the user
    // knows which setting to change.
    return Check{name,
                 Check::Result::warning,
                 std::string(variable) + "=" + locale +
                     ": grep reads a disk name that is not valid UTF-8 as binary data",
                 {"start the host with LC_ALL=C, so that every disk name reaches the plug-in"}};
}

const std::vector<std::string> kVolumeManagerAdvice = {
    "add the volume manager's folder (usually /opt/VRTS/bin) to PATH, or use --simulate"};

// What stands skipped when the plug-in cannot be loaded.
void skipTheRest(const char* why, std::vector<Check>& checks) {
    // These must be the names bindingChecks uses, so that a skipped check is listed under the name
    // it has when it runs.
    for (const char* name : {"runtime bound", "entry points"}) {
        checks.push_back(skipped(name, why));
    }
}

// The plug-in file: true when it is one to load.
bool fileCheck(const std::string& shown, const std::string& file, std::vector<Check>& checks) {
    std::string problem;
    if (isPluginFile(file, problem) && access(file.c_str(), R_OK) == 0) {
        checks.push_back(passed("plug-in file", resolved(file)));
        return true;
    }
    // A reason that begins with the absolute path is given the path as the user typed it: with
    // "p.so" typed for "/home/p.so", "/home/p.so: missing" becomes "p.so: missing".
    if (problem.compare(0, file.size(), file) == 0) {
        problem = shown + problem.substr(file.size());
    }
    // An empty reason gets a general one, so that a file failing only the access test is still
    // explained.
    checks.push_back(failed("plug-in file", problem.empty() ? shown + ": cannot be read" : problem,
                            {"give the installed plug-in with --plugin PATH"}));
    checks.push_back(skipped("plug-in loads", "there is no plug-in file to load"));
    skipTheRest("the plug-in did not load", checks);
    return false;
}

// Whether the plug-in loads in the host: true with `loaded` when it does.
bool loadCheck(const std::string& file, PluginProcess& host, wire::LoadReport& loaded,
               std::vector<Check>& checks) {
    std::string reason;
    std::vector<std::string> advice;
    // The text in reason doubles as the sign of failure: start fills it, or one of the branches
    // below does, and the test after them looks at nothing else. A new way to fail must leave it
    // non-empty.
    const bool started = host.start(reason);
    if (started && !host.load(loaded)) {
        // Here the plug-in's process gave no load report, so the reason is how the process ended,
        // not a loader message.
        reason = host.ending().error;
        advice = host.ending().advice;
    } else if (started && !loaded.loaded) {
        reason = loaded.loaderError;
        advice = linesOf(explainLoadFailure(file, reason));
        // Keeps a failed load from being shown without advice when the explanation yields no
        // lines.
        if (advice.empty()) {
            advice.push_back("see the loader's message above");
        }
    }
    if (!reason.empty()) {
        checks.push_back(failed("plug-in loads", reason, advice));
        skipTheRest("the plug-in did not load", checks);
        return false;
    }
    checks.push_back(passed("plug-in loads", loaded.byName.empty()
                                                 ? "with RTLD_NOW, as a host loads it"
                                                 : "with RTLD_NOW, by its name: " + loaded.byName));
    return true;
}

// The runtime it bound and its entry points: true when it can be called.
bool bindingChecks(const std::string& file, const wire::LoadReport& loaded,
                   std::vector<Check>& checks) {
    if (loaded.bound) {
        std::string abis;
        for (const StringAbi abi : neededRunners(file)) {
            // The first name brings the opening bracket and later ones a comma, so two names A and
            // B give " (A, B string ABI)". With no names the bracket is left out altogether, which
            // is why the closing part below is conditional.
            abis += std::string(abis.empty() ? " (" : ", ") + abiShortName(abi);
        }
        checks.push_back(passed("runtime bound", resolved(loaded.runtime) +
                                                     (abis.empty() ? "" : abis + " string ABI)")));
    } else {
        checks.push_back(
            failed("runtime bound", loaded.bindProblem,
                   {std::string("the plug-in must be linked to the host's ") + runtimeFileName()}));
    }
    // Only the entry points decide whether the plug-in can be called. A failed runtime check does
    // not stop the listing, but its entry still makes allPassed false.
    const bool complete = loaded.missing.empty();
    checks.push_back(complete ? passed("entry points", "all nine")
                              : failed("entry points", "missing: " + loaded.missing,
                                       {"this is not a complete multipath plug-in"}));
    return complete;
}

// The plug-in file, whether it loads, the runtime it bound and its entry
// points: true when it can be called.
bool pluginChecks(const std::string& shown, const std::string& file, PluginProcess& host,
                  std::vector<Check>& checks) {
    wire::LoadReport loaded;
    // The order matters: loadCheck fills the report that bindingChecks reads, and && stops before
    // a stage whose ground is missing.
    return fileCheck(shown, file, checks) && loadCheck(file, host, loaded, checks) &&
           bindingChecks(file, loaded, checks);
}

}  // namespace

// Looks only at this process's environment and files, never at the plug-in, so the result can be
// made apart from runChecks and handed to it.
std::vector<Check> environmentChecks() {
    std::vector<Check> checks;
    checks.push_back(access("/bin/sh", X_OK) == 0
                         ? passed("/bin/sh", "the shell the runner hands commands to")
                         : failed("/bin/sh", "missing", {"every command runs through /bin/sh"}));
    checks.push_back(programCheck("grep", {"install grep"}));
    checks.push_back(programCheck("awk", {"install an awk (mawk or gawk)"}));
    checks.push_back(programCheck("vxdisk", kVolumeManagerAdvice));
    checks.push_back(programCheck("vxdmpadm", kVolumeManagerAdvice));
    checks.push_back(localeCheck());
    return checks;
}

namespace {

Check listingCheck(PluginProcess& host) {
    const char* name = "read-only listing";
    std::vector<std::string> devices;
    const auto start = std::chrono::steady_clock::now();
    // Only the growth of the shift during this listing counts: 0.010 s on the clock, with the
    // shift going from 1.5 to 3.5, is shown as 2.010 s.
    const double shiftBefore = host.replayedShift();
    Outcome outcome = listDevices(host, devices);
    // Under a replay, as long as it took on the captured server.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() +
        host.replayedShift() - shiftBefore;
    // The process is ended here only after a good listing, and a bad ending then fails the check.
    // After a failed listing its own error is kept.
    if (outcome.ok && !host.finish()) {
        outcome = host.ending();
    }
    if (!outcome.ok) {
        std::vector<std::string> advice = outcome.advice;
        advice.push_back("see the error text; mpio-probe --trace list shows each command");
        return failed(name, outcome.error, advice);
    }
    char detail[96];
    std::snprintf(detail, sizeof detail, "%zu multipath device%s in %.3f s", devices.size(),
                  devices.size() == 1 ? "" : "s", seconds);
    return passed(name, detail);
}

}  // namespace

std::vector<Check> runChecks(const std::string& shown, const std::string& file, PluginProcess& host,
                             const std::vector<Check>& environment) {
    std::vector<Check> checks;
    const bool usable = pluginChecks(shown, file, host, checks);
    // An empty list means not given, and the checks are made here; a filled one is used as it
    // stands, with nothing looked up again.
    const std::vector<Check> around = environment.empty() ? environmentChecks() : environment;
    checks.insert(checks.end(), around.begin(), around.end());
    // Comes last because it needs a loaded plug-in and ends its process.
    checks.push_back(usable ? listingCheck(host)
                            : skipped("read-only listing", "the plug-in is not usable"));
    return checks;
}

bool allPassed(const std::vector<Check>& checks) {
    for (const Check& check : checks) {
        // A skipped check counts against the run, as something the doctor could not confirm; a
        // warning does not. An empty list passes.
        if (check.result == Check::Result::failed || check.result == Check::Result::skipped) {
            return false;
        }
    }
    return true;
}

}  // namespace probe
