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

    // With an empty `topology` the shipped example is used through a
    // private copy, so that an offline never changes the shipped file; a
    // topology the user names is used in place.
    bool start(const std::string& installRoot, const std::string& topology, std::string& problem);

  private:
    std::string privateDir_;
};

}  // namespace probe

#endif
