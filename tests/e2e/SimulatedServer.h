// A simulated server for end-to-end tests: a private topology file, the
// simulated volume manager first on PATH, and its argument log.
#ifndef VXDMP_TESTS_SIMULATED_SERVER_H
#define VXDMP_TESTS_SIMULATED_SERVER_H

#include <string>
#include <vector>

class SimulatedServer {
  public:
    // `topology` is the text of the topology file.
    explicit SimulatedServer(const std::string& topology);
    SimulatedServer(const SimulatedServer&) = delete;
    SimulatedServer& operator=(const SimulatedServer&) = delete;
    ~SimulatedServer();

    static std::string exampleTopology();

    const std::string& topologyPath() const { return topologyPath_; }
    std::string topologyText() const;

    // Every invocation of the simulated commands since the last call, each
    // its argument vector as received, decoded byte for byte.
    std::vector<std::vector<std::string>> takeInvocations();

    // VXSIM_FAULT for the following calls; empty clears it.
    void injectFault(const std::string& fault);

  private:
    std::string dir_;
    std::string topologyPath_;
    std::string logPath_;
    std::string savedPath_;
};

#endif
