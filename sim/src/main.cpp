// SPDX-License-Identifier: Apache-2.0
// vxsim: a stand-in for the Veritas volume manager's vxdisk and vxdmpadm,
// run under those names (links to this program), reading the server it
// simulates from the topology file named by VXSIM_TOPOLOGY.
//
// VXSIM_LOG names a file to which every invocation appends its argument
// vector: one line, the words percent-encoded and separated by blanks.
// VXSIM_FAULT injects faults (see Faults.h). VXSIM_CAPTURE names a capture
// of a server (mpio-probe capture) to answer from instead of a topology.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CaptureServer.h"
#include "Faults.h"
#include "FileLock.h"
#include "Formats.h"
#include "PercentCoding.h"
#include "SideFiles.h"
#include "SimulatedCommands.h"
#include "Topology.h"
#include "TopologyIndex.h"
#include "WholeFiles.h"

namespace {

using vxsim::CommandResult;

// One write with O_APPEND, so lines of concurrent invocations never mix.
void logInvocation(const char* logPath, int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        line += (i > 0 ? " " : "") + vxsim::percentEncode(argv[i]);
    }
    line += "\n";
    const int fd = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        common::writeAll(fd, line);
        ::close(fd);
    }
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Counts this invocation in a file beside the topology and returns its
// number. A count that cannot be kept fails the invocation: a call=N fault
// that silently never fired would let a test pass that should not.
bool countInvocation(const vxsim::HeldTopology& held, long& count, std::string& problem) {
    const vxsim::FileLock lock(held);
    if (!lock.held()) {
        problem = "cannot count invocations: " + lock.problem();
        return false;
    }
    const std::string counterPath = held.real + ".calls";
    const int fd = vxsim::openSideFile(held, ".calls", problem);
    if (fd < 0) {
        problem = "cannot count invocations: " + problem;
        return false;
    }
    char text[32] = "";
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    count = std::strtol(got > 0 ? text : "0", nullptr, 10) + 1;
    const std::string line = std::to_string(count) + "\n";
    const bool written = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.data(), line.size(), 0) ==
                                                        static_cast<ssize_t>(line.size());
    const int error = errno;
    ::close(fd);
    if (!written) {
        problem = "cannot count invocations in " + counterPath + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool collectFaults(const vxsim::Topology& topology, std::vector<vxsim::Fault>& faults,
                   std::string& problem) {
    std::vector<std::string> texts;
    if (const char* env = std::getenv("VXSIM_FAULT")) {
        std::string all = env;
        size_t start = 0;
        while (start <= all.size()) {
            const size_t end = std::min(all.find(';', start), all.size());
            if (all.find_first_not_of(' ', start) < end) {
                texts.push_back(all.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    texts.insert(texts.end(), topology.faults.begin(), topology.faults.end());
    for (const std::string& text : texts) {
        vxsim::Fault fault;
        if (!vxsim::parseFault(text, fault, problem)) {
            return false;
        }
        faults.push_back(fault);
    }
    return true;
}

CommandResult run(const std::string& program, const std::vector<std::string>& args,
                  const vxsim::HeldTopology& held, const vxsim::Topology& topology) {
    if (program == "vxdisk") {
        return vxsim::runVxdisk(held, topology, args);
    }
    if (program == "vxdmpadm") {
        return vxsim::runVxdmpadm(topology, args);
    }
    return CommandResult{2, "", "vxsim: run as vxdisk or vxdmpadm, or as: vxsim vxdisk ...\n"};
}

// The disks a query names, where it asks about named disks alone: what
// the index can answer without reading the whole topology.
std::vector<std::string> namedDisks(const std::string& program,
                                    const std::vector<std::string>& args) {
    if (program == "vxdisk" && args.size() > 1 && args[0] == "list") {
        return std::vector<std::string>(args.begin() + 1, args.end());
    }
    const std::string prefix = "dmpnodename=";
    if (program == "vxdmpadm" && args.size() == 2 && args[0] == "getsubpaths" &&
        args[1].compare(0, prefix.size(), prefix) == 0) {
        return {args[1].substr(prefix.size())};
    }
    return {};
}

// The topology, or as much of it as the query needs.
bool readServer(const vxsim::HeldTopology& held, const std::vector<std::string>& named,
                vxsim::Topology& topology, std::string& problem) {
    if (!named.empty() && vxsim::loadIndexed(held, named, topology)) {
        return true;
    }
    if (!vxsim::loadTopology(held, topology, problem)) {
        return false;
    }
    vxsim::keepIndexCurrent(held, topology);
    return true;
}

// Whether any fault needs the invocations counted.
bool counted(const std::vector<vxsim::Fault>& faults) {
    for (const vxsim::Fault& fault : faults) {
        if (fault.selector == vxsim::Fault::Selector::call) {
            return true;
        }
    }
    return false;
}

// The invocation as `fault`, which matched it, shapes it.
CommandResult withFault(const vxsim::Fault& fault, const std::string& program,
                        const std::vector<std::string>& args, const vxsim::HeldTopology& held,
                        const vxsim::Topology& topology) {
    if (fault.sleepSeconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(fault.sleepSeconds));
    }
    CommandResult result;
    if (fault.exitStatus != 0) {
        result.exitStatus = fault.exitStatus;
    } else if (fault.garbage) {
        result.out = vxsim::garbageOutput();
    } else {
        result = run(program, args, held, topology);
    }
    if (fault.hasStderr) {
        result.err += fault.stderrText;
    }
    return result;
}

int finish(const CommandResult& result) {
    common::writeAll(STDOUT_FILENO, result.out);
    common::writeAll(STDERR_FILENO, result.err);
    return result.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG, and a half-written
    // topology is cleaned up, instead of the process dying in the middle.
    signal(SIGXFSZ, SIG_IGN);
    if (const char* logPath = std::getenv("VXSIM_LOG")) {
        logInvocation(logPath, argc, argv);
    }
    std::vector<std::string> invocation(argv, argv + argc);
    invocation[0] = baseName(invocation[0]);
    if (invocation[0] == "vxsim" && invocation.size() > 1) {
        invocation.erase(invocation.begin());
    }
    const std::string program = invocation[0];
    const std::vector<std::string> args(invocation.begin() + 1, invocation.end());
    if (const char* capture = std::getenv("VXSIM_CAPTURE")) {
        return finish(vxsim::answerFromCapture(capture, invocation));
    }

    const char* named = std::getenv("VXSIM_TOPOLOGY");
    if (named == nullptr || *named == '\0') {
        return finish({2, "", "VxVM " + program + " ERROR V-5-1-0 VXSIM_TOPOLOGY is not set\n"});
    }

    // Resolved once and held by its folder, the same file for every step:
    // what is read, counted, locked and replaced.
    vxsim::Topology topology;
    std::vector<vxsim::Fault> faults;
    std::string problem;
    vxsim::HeldTopology held;
    if (!vxsim::holdTopology(named, held, problem) ||
        !readServer(held, namedDisks(program, args), topology, problem) ||
        !collectFaults(topology, faults, problem)) {
        return finish({2, "", "VxVM " + program + " ERROR V-5-1-0 " + problem + "\n"});
    }
    long callNumber = 0;
    if (counted(faults) && !countInvocation(held, callNumber, problem)) {
        return finish({2, "", "VxVM " + program + " ERROR V-5-1-0 " + problem + "\n"});
    }
    for (const vxsim::Fault& fault : faults) {
        if (vxsim::faultMatches(fault, invocation, callNumber)) {
            return finish(withFault(fault, program, args, held, topology));
        }
    }
    return finish(run(program, args, held, topology));
}
