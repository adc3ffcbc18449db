#ifndef VXDMP_BENCH_SIMULATED_DISKS_H
#define VXDMP_BENCH_SIMULATED_DISKS_H

#include <string>
#include <vector>

// A simulated server of `count` online disks with two paths each, first on
// PATH for as long as the object lives.
class SimulatedDisks {
  public:
    explicit SimulatedDisks(int count);
    SimulatedDisks(const SimulatedDisks&) = delete;
    SimulatedDisks& operator=(const SimulatedDisks&) = delete;
    ~SimulatedDisks();
    const std::vector<std::string>& names() const { return names_; }

  private:
    std::string dir_;
    std::string savedPath_;
    std::vector<std::string> names_;
};

#endif
