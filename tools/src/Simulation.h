// --simulate: the simulated volume manager first on PATH, with a topology.
#ifndef MPIO_PROBE_SIMULATION_H
#define MPIO_PROBE_SIMULATION_H

#include <string>

namespace probe {

class Simulation {
  public:
    Simulation() = default;
    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;
    ~Simulation();

    // `simDir` holds the simulator's vxdisk and vxdmpadm. With an empty
    // `topology` the example at `example` is used through a private copy in
    // $TMPDIR (or /tmp), removed at exit and on SIGINT, SIGTERM or SIGHUP, so
    // that an offline never changes the shipped file; a topology the user
    // names is used in place, and must be a readable file.
    bool start(const std::string& simDir, const std::string& example, const std::string& topology,
               std::string& problem);

    const std::string& topologyPath() const { return topologyPath_; }

  private:
    std::string privateDir_;
    std::string topologyPath_;
};

}  // namespace probe

#endif
