// SPDX-License-Identifier: Apache-2.0
#include "LoadDiagnosis.h"

#include <cxxabi.h>
#include <unistd.h>

#include <memory>

#include "ElfSymbols.h"
#include "FilePaths.h"
#include "LinkMap.h"
#include "RuntimeFile.h"

#if !defined(MPIO_PROBE_RUNTIME_FOLDER) || !defined(MPIO_PROBE_TARBALL_CXX11) || \
    !defined(MPIO_PROBE_TARBALL_OLD) || !defined(MPIO_PROBE_CEILINGS)
#error "the build passes the runtime's folder, the tarball names and the release ceilings"
#endif

namespace probe {
namespace {

// What follows the first `marker` in `text`, up to `end` (exclusive), or
// empty when `marker` is absent.
std::string textAfter(const std::string& text, const std::string& marker, char end) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        return "";
    }
    const size_t start = at + marker.size();
    // When `end` does not follow, find gives npos, and npos - start is still more than what is
    // left, so substr takes the rest of the text.
    return text.substr(start, text.find(end, start) - start);
}

// The runtimes the plug-in's run path ($ORIGIN:$ORIGIN/../Base64) reaches,
// with the links and dot steps of the folders resolved.
std::string runPathCandidates(const std::string& pluginPath, std::string& found) {
    // The folder is taken before links are resolved, so a plug-in that is itself a link counts as
    // lying where the link is. For /opt/a/p.so the candidates lie in /opt/a and in the runtime
    // folder under /opt.
    const std::string origin = canonicalPath(directoryOf(pluginPath));
    const std::string runtime = runtimeFileName();
    const std::string candidates[] = {
        origin + "/" + runtime,
        canonicalPath(origin + "/..") + "/" MPIO_PROBE_RUNTIME_FOLDER "/" + runtime};
    std::string list;
    for (const std::string& candidate : candidates) {
        list += (list.empty() ? "" : " and ") + candidate;
        // The first readable candidate wins, in run path order. `found` stays empty when there is
        // none, and a value the caller passed in would be kept, so callers start with an empty
        // string.
        if (found.empty() && access(candidate.c_str(), R_OK) == 0) {
            found = candidate;
        }
    }
    return list;
}

// Falls back to the symbol as given when it does not demangle. __cxa_demangle allocates its result
// with malloc, hence free as the deleter.
std::string demangled(const std::string& symbol) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && text ? text.get() : symbol;
}

// The build of `abi` as it ships: the packages and the tarball.
std::string buildFor(StringAbi abi) {
    return abi == StringAbi::cxx11 ? "the C++11-ABI build: the packages veritasdmp-plugin and "
                                     "veritasdmp-probe, or " MPIO_PROBE_TARBALL_CXX11
                                   : "the old-ABI build: the packages veritasdmp-plugin-oldabi and "
                                     "veritasdmp-probe-oldabi, or " MPIO_PROBE_TARBALL_OLD;
}

// Where the stand-in runtime comes from for this build of the plug-in: a
// release ships it as a package and in the tarball; a local build
// installs it from its build folder.
std::string standInRuntime() {
#ifdef MPIO_PROBE_RELEASE_BUILD
    // The suffix follows the ABI this probe was built with, as no plug-in or runtime is looked at
    // here.
    return std::string("install the project's stand-in: the package veritasdmp-runtime") +
           (MPIO_PROBE_OWN_ABI_CXX11 ? "" : "-oldabi") + " or the tarball's " +
           MPIO_PROBE_RUNTIME_FOLDER "/" + runtimeFileName() + ".\n";
#else
    return "install the project's stand-in: cmake --install BUILD --component runtime.\n";
#endif
}

// Only the list of places is used here; `found` is there because runPathCandidates asks for it.
std::string missingRuntime(const std::string& pluginPath) {
    std::string found;
    const std::string looked = runPathCandidates(pluginPath, found);
    return std::string("  The plug-in finds ") + runtimeFileName() +
           ", the host's runtime, through its run path\n"
           "  $ORIGIN:$ORIGIN/../" MPIO_PROBE_RUNTIME_FOLDER ", that is " +
           looked +
           "; neither holds it.\n"
           "  Put the plug-in beside the host's runtime, or, where the host has none,\n  " +
           standInRuntime();
}

// Compares the ABI seen in the missing symbol's name with the one the runtime on disk defines. The
// runtime is read as a file through definedRunners, not loaded.
std::string abiMismatch(const std::string& pluginPath, const std::string& symbol) {
    const std::string name = demangled(symbol);
    // The new ABI shows in the demangled name as the std::__cxx11 namespace; a name without it
    // counts as old.
    const StringAbi pluginAbi =
        name.find("std::__cxx11::") != std::string::npos ? StringAbi::cxx11 : StringAbi::old;
    std::string runtime;
    runPathCandidates(pluginPath, runtime);
    // With no readable runtime the list stays empty, which leads to the general advice below.
    const std::vector<StringAbi> hostAbis =
        runtime.empty() ? std::vector<StringAbi>{} : definedRunners(runtime);
    std::string text =
        "  The plug-in needs " + name + ",\n  built for " + abiDescription(pluginAbi) + ".\n";
    // A build is named only when the runtime defines exactly one ABI and it differs from the
    // plug-in's. No runtime, neither ABI, both, or the same one leaves the question open, so the
    // reader is told how to check.
    if (hostAbis.size() == 1 && hostAbis[0] != pluginAbi) {
        text += "  The runtime " + runtime + " uses " + abiDescription(hostAbis[0]) +
                ".\n  Install " + buildFor(hostAbis[0]) + ".\n";
    } else {
        text += std::string("  Check which string ABI the host's runtime uses (nm -DC ") +
                runtimeFileName() +
                " shows\n"
                "  std::__cxx11::basic_string or std::string) and install the build of that "
                "ABI.\n";
    }
    return text;
}

std::string versionNotFound(const std::string& version, const std::string& error) {
    // "... version `GLIBCXX_3.4.29' not found (required by PATH)"
    std::string who = textAfter(error, "(required by ", ')');
    if (who.empty()) {
        who = "the plug-in";
    }
    // GLIBCXX_ and CXXABI_ are libstdc++'s version prefixes. GLIBCXX_3.4.29 is thus put down to
    // libstdc++, while GLIBC_2.34 matches neither and is put down to the C library.
    const bool cxx = version.rfind("GLIBCXX_", 0) == 0 || version.rfind("CXXABI_", 0) == 0;
    return "  " + who + " was built against a newer " + (cxx ? "libstdc++" : "C library") +
           " than this system's, which lacks " + version +
           ".\n"
           "  Install the release build (make release), which needs at most\n"
           "  " MPIO_PROBE_CEILINGS ".\n";
}

}  // namespace

// Sorts the error by the loader's own wording and hands it to the function for that kind; the
// first match decides. The texts matched are glibc's English ones, so an error worded otherwise
// gets the empty answer.
std::string explainLoadFailure(const std::string& pluginPath, const std::string& error) {
    if (error.find(std::string(runtimeFileName()) + ": cannot open shared object file") !=
        std::string::npos) {
        return missingRuntime(pluginPath);
    }
    const std::string symbol = textAfter(error, "undefined symbol: ", ' ');
    // The symbol is still mangled here, but mangling keeps class names readable, as in
    // _ZN12PemraProcess6system, so a plain search finds them. Other undefined symbols fall through
    // to the version check.
    if (symbol.find("PemraProcess") != std::string::npos ||
        symbol.find("PemraException") != std::string::npos) {
        // textAfter stopped only at a space, so a tab or line feed after the symbol is cut off
        // here, before demangling.
        return abiMismatch(pluginPath, symbol.substr(0, symbol.find_first_of("\t\n")));
    }
    // The loader quotes the version between a backquote and an apostrophe: "version
    // `GLIBCXX_3.4.29' not found" gives GLIBCXX_3.4.29.
    const std::string version = textAfter(error, "version `", '\'');
    if (!version.empty() && error.find("' not found") != std::string::npos) {
        return versionNotFound(version, error);
    }
    return "";
}

}  // namespace probe
