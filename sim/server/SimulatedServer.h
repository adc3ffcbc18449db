// SPDX-License-Identifier: Apache-2.0
// The simulated volume manager for one process: the simulator's folder first
// on PATH and VXSIM_TOPOLOGY naming a topology, both as they were again when
// the object ends. Used by mpio-probe --simulate, the tests and the
// benchmarks alike.
//
// A private topology lives in a folder made under $TMPDIR (or /tmp) and
// held by its descriptor from the start. Whoever owns TMPDIR may rename the
// folder or put a link in its place; the clean-up removes only the names the
// simulated server can make, through that descriptor, and the folder itself
// only where it still stands.
#ifndef VXSIM_SIMULATED_SERVER_H
#define VXSIM_SIMULATED_SERVER_H

#include <sys/types.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace vxsim {

namespace detail {
// A private folder as its clean-up needs it: plain data, which a signal
// handler can keep a copy of.
struct HeldFolder {
    int fd = -1;
    int parentFd = -1;  // the folder it was made in
    char name[NAME_MAX + 1] = "";
    dev_t device = 0;
    ino_t inode = 0;
};
}  // namespace detail

class SimulatedServer {
  public:
    struct Setup {
        std::string simulatorDir;  // holds vxdisk and vxdmpadm
        // Either the text of a private topology, or a topology file used in
        // place (an offline then shows in it).
        std::string topologyText;
        std::string topologyFile;
        bool logInvocations = false;         // VXSIM_LOG in the private folder
        std::string folderPrefix = "vxsim";  // the private folder is PREFIX.XXXXXX
    };

    // Puts the simulator first on PATH and names the topology in the
    // environment, a private copy made first where `setup` gives its text.
    // On failure returns null, with the environment as it was, and sets
    // `problem` to one line; `refused`, where given, says whether root's
    // rule refused a path on the way (TrustedPath.h) rather than a step
    // failing.
    static std::unique_ptr<SimulatedServer> prepare(const Setup& setup, std::string& problem,
                                                    bool* refused = nullptr);

    SimulatedServer(const SimulatedServer&) = delete;
    SimulatedServer& operator=(const SimulatedServer&) = delete;
    ~SimulatedServer();

    const std::string& topologyPath() const { return topologyPath_; }
    // The folder of a private topology; empty for one used in place.
    const std::string& privateFolder() const { return folderPath_; }
    std::string topologyText() const;

    // Every invocation of the simulator since the last call, each its
    // argument vector as received, byte for byte (with logInvocations).
    std::vector<std::vector<std::string>> takeInvocations();

    // VXSIM_FAULT for the following commands; empty clears it.
    void injectFault(const std::string& fault);

    // Lets removeOnSignal() remove this server's private folder. One server
    // at a time can be registered; the registration ends with the object.
    void registerForSignals();

  private:
    SimulatedServer() = default;
    bool findSimulator(const Setup& setup, std::string& problem);
    bool useTopologyFile(const std::string& given, std::string& problem);
    bool makePrivateTopology(const Setup& setup, std::string& problem);
    void setEnvironment(const Setup& setup);

    std::string topologyPath_;
    std::string folderPath_;
    bool refused_ = false;
    detail::HeldFolder folder_;
    bool registered_ = false;
    struct SavedVariable {
        std::string name;
        bool set = false;
        std::string value;
    };
    std::vector<SavedVariable> savedEnvironment_;
};

// Removes the registered server's private folder, if any. Async-signal-safe:
// for signal handlers, which then end the process.
void removeOnSignal() noexcept;

// The whole file at `path`; false with `problem` when it cannot be read.
bool readTopologyFile(const std::string& path, std::string& text, std::string& problem);

}  // namespace vxsim

#endif
