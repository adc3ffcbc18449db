// SPDX-License-Identifier: Apache-2.0
// What a conformance case works with: its own host process with the
// plug-in loaded, the simulated server of the case (none with --live), and
// the calls a case makes, each answered as facts or listings; and the
// verdict it comes to.
#ifndef MPIO_PROBE_CASE_CONTEXT_H
#define MPIO_PROBE_CASE_CONTEXT_H

#include <map>
#include <string>
#include <vector>

#include "Conform.h"
#include "PluginProcess.h"
#include "SimulatedServer.h"

namespace probe {

using FactMap = std::map<std::string, std::string>;

struct Verdict {
    CaseOutcome::Result result = CaseOutcome::Result::pass;
    std::string detail;
};

inline Verdict casePasses() {
    return Verdict{};
}
inline Verdict caseFails(const std::string& detail) {
    return Verdict{CaseOutcome::Result::fail, detail};
}
inline Verdict caseSkips(const std::string& why) {
    return Verdict{CaseOutcome::Result::skip, why};
}

class CaseContext {
  public:
    CaseContext(PluginProcess& host, vxsim::SimulatedServer* server,
                const ConformSettings& settings, const std::string& vendor)
        : host_(host), server_(server), settings_(settings), vendor_(vendor) {}

    // The calls of an experiment (Experiments.h); false when the host
    // answered no more, with why().
    bool experiment(const std::string& name, const std::vector<std::string>& arguments,
                    FactMap& facts);
    // getMPIODevices and getUnderlyingDevices as a host makes them, with as
    // many buffers as the plug-in asks for; false, with why(), when the
    // call failed or broke the interface.
    bool devices(std::vector<std::string>& devices);
    bool paths(const std::string& device, std::vector<std::string>& paths);
    // One entry point for each of `devices`, `jobs` at once.
    bool callEach(const wire::CallRequest& request, std::vector<Answer>& answers);

    // Why the last call above came to nothing.
    const std::string& why() const { return why_; }
    PluginProcess& host() { return host_; }
    vxsim::SimulatedServer* server() { return server_; }
    const ConformSettings& settings() const { return settings_; }
    const std::string& vendor() const { return vendor_; }

  private:
    PluginProcess& host_;
    vxsim::SimulatedServer* server_;
    const ConformSettings& settings_;
    std::string vendor_;
    std::string why_;
};

// Reads a fact as a number; `otherwise` where it is missing or is none.
long factNumber(const FactMap& facts, const std::string& key, long otherwise = -999999);
// A fact, or "" where it is missing.
std::string fact(const FactMap& facts, const std::string& key);
// The numbers a list fact holds ("0 1 2 ").
std::vector<long> factList(const FactMap& facts, const std::string& key);

}  // namespace probe

#endif
