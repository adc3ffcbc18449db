/*
 * Turns the dynamic loader's error text into advice for whoever installs the plug-in.
 * explainLoadFailure recognizes a runtime that was not found, an undefined symbol of the runtime,
 * and a missing library version, in that order, and hands each to the function that words it. The
 * first two also look for the runtime on disk where the run path leads, and the second may load it
 * to learn its string ABI.
 */
#include "LoadDiagnosis.h"

#include "LinkMap.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace probe {
namespace {

const char kRuntime[] = "libPemraLib.so";

// Gives "." for "a.so", "/" for "/a.so" and "/opt/x" for "/opt/x/a.so". The root needs its own
// case, because cutting at position 0 would leave an empty string.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The runtimes the plug-in's run path ($ORIGIN:$ORIGIN/../Base64) reaches.
std::string runPathCandidates(const std::string& pluginPath, std::string& found) {
    // The loader replaces $ORIGIN with the directory of the plug-in, so "/opt/x/a.so" gives
    // "/opt/x/libPemraLib.so" and "/opt/x/../Base64/libPemraLib.so".
    const std::string origin = directoryOf(pluginPath);
    const std::string candidates[] = {origin + "/" + kRuntime, origin + "/../Base64/" + kRuntime};
    std::string list;
    for (const std::string& candidate : candidates) {
        list += (list.empty() ? "" : " and ") + candidate;
        // The first readable candidate wins, as in the loader's search order. The loop goes on
        // after a find because the returned list names both places.
        if (found.empty() && access(candidate.c_str(), R_OK) == 0) {
            found = candidate;
        }
    }
    return list;
}

std::string demangled(const std::string& symbol) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    // A name that cannot be demangled is returned as it came. __cxa_demangle allocates its result
    // with malloc, hence the deleter `free`.
    return status == 0 && text ? text.get() : symbol;
}

// "cxx11", "old", "both" or "" for the runtime at `path`, by which
// PemraProcess::system it defines.
std::string runtimeAbi(const std::string& path) {
    // RTLD_LOCAL keeps the runtime's symbols from serving libraries loaded later. Loading runs the
    // library's initializers, and a failed load gives "", an unknown ABI.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        return "";
    }
    const bool cxx11 = dlsym(handle, kSystemCxx11) != nullptr;
    const bool old = dlsym(handle, kSystemOld) != nullptr;
    // The lookups are reduced to booleans before this, since the addresses may be invalid once the
    // library is closed.
    dlclose(handle);
    return cxx11 && old ? "both" : cxx11 ? "cxx11" : old ? "old" : "";
}

// Everything but "cxx11" reads as the old ABI, so "both" and "" must be sorted out by the caller,
// as abiMismatch does.
std::string abiName(const std::string& abi) {
    return abi == "cxx11" ? "the C++11 string ABI (std::__cxx11::basic_string)"
                          : "the old string ABI (std::string, _GLIBCXX_USE_CXX11_ABI=0)";
}

std::string tarballFor(const std::string& abi) {
    return abi == "cxx11" ? "the C++11-ABI build (veritasdmp-VERSION-x86_64-cxx11abi.tar.gz)"
                          : "the old-ABI build (veritasdmp-VERSION-x86_64-oldabi.tar.gz)";
}

std::string missingRuntime(const std::string& pluginPath) {
    std::string found;
    const std::string looked = runPathCandidates(pluginPath, found);
    return "  The plug-in finds libPemraLib.so, the host's runtime, through its run path\n"
           "  $ORIGIN:$ORIGIN/../Base64, that is " +
           looked +
           "; neither holds it.\n"
           "  Put the plug-in beside the host's runtime, or, where the host has none,\n"
           "  install the project's stand-in: cmake --install BUILD --component runtime.\n";
}

std::string abiMismatch(const std::string& pluginPath, const std::string& symbol) {
    const std::string name = demangled(symbol);
    const bool pluginCxx11 = name.find("std::__cxx11::") != std::string::npos;
    const std::string pluginAbi = pluginCxx11 ? "cxx11" : "old";
    std::string runtime;
    // Called for `runtime` alone; the list of places is not needed here.
    runPathCandidates(pluginPath, runtime);
    const std::string hostAbi = runtime.empty() ? "" : runtimeAbi(runtime);
    std::string text =
        "  The plug-in needs " + name + ",\n  built for " + abiName(pluginAbi) + ".\n";
    // A definite mismatch needs a known runtime ABI that differs from the plug-in's. If it is
    // unknown, equal or "both", the text only tells the reader how to check.
    if (!hostAbi.empty() && hostAbi != pluginAbi && hostAbi != "both") {
        text += "  The runtime " + runtime + " uses " + abiName(hostAbi) + ".\n  Install " +
                tarballFor(hostAbi) + ".\n";
    } else {
        text +=
            "  Check which string ABI the host's runtime uses (nm -DC libPemraLib.so shows\n"
            "  std::__cxx11::basic_string or std::string) and install the build of that ABI.\n";
    }
    return text;
}

std::string versionNotFound(const std::string& version, const std::string& error) {
    // "... version `GLIBCXX_3.4.29' not found (required by PATH)"
    const size_t by = error.find("(required by ");
    // 13 is the length of "(required by ", so "(required by /opt/a.so)" yields "/opt/a.so".
    // Without a closing parenthesis the rest of the text is taken.
    const std::string who = by == std::string::npos
                                ? "the plug-in"
                                : error.substr(by + 13, error.find(')', by) - by - 13);
    // rfind with position 0 tests only the start of the string. GLIBCXX_3.4.29 is thus put down to
    // libstdc++, while GLIBC_2.34 matches neither prefix and is put down to the C library.
    const bool cxx = version.rfind("GLIBCXX_", 0) == 0 || version.rfind("CXXABI_", 0) == 0;
    return std::string("  ") + who + " was built against a newer " +
           (cxx ? "libstdc++" : "C library") + " than this system's, which lacks " + version +
           ".\n"
           "  Install the release build (make release), which needs at most GLIBC_2.17 and\n"
           "  GLIBCXX_3.4.21 (C++11 ABI) or GLIBCXX_3.4.19 (old ABI).\n";
}

}  // namespace

std::string explainLoadFailure(const std::string& pluginPath, const std::string& error) {
    if (error.find(std::string(kRuntime) + ": cannot open shared object file") !=
        std::string::npos) {
        return missingRuntime(pluginPath);
    }
    const std::string undefined = "undefined symbol: ";
    const size_t at = error.find(undefined);
    if (at != std::string::npos) {
        const std::string symbol = error.substr(at + undefined.size());
        // The class names can be sought in the raw symbol because mangling keeps identifiers
        // readable. Any other undefined symbol falls through to the version test.
        if (symbol.find("PemraProcess") != std::string::npos ||
            symbol.find("PemraException") != std::string::npos) {
            // The loader may add words after the symbol, so it is cut at the first white space;
            // without any, the whole text is kept.
            return abiMismatch(pluginPath, symbol.substr(0, symbol.find_first_of(" \t\n")));
        }
    }
    const size_t versionAt = error.find("version `");
    if (versionAt != std::string::npos &&
        error.find("' not found", versionAt) != std::string::npos) {
        // 9 is the length of the text up to and including the backquote, so `start` is the first
        // character of the version, which runs to the next apostrophe.
        const size_t start = versionAt + 9;
        return versionNotFound(error.substr(start, error.find('\'', start) - start), error);
    }
    // Empty means that no known pattern matched and there is no advice to give.
    return "";
}

}  // namespace probe
