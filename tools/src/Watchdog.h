// Ends the processes of a command that runs too long. While a Watchdog is
// alive a thread waits; when the time is up it sends SIGTERM, and a second
// later SIGKILL, to every process descended from the probe, until the
// watched call returns. The probe is made a child subreaper, so that
// processes orphaned by the shell's death stay within its reach.
#ifndef MPIO_PROBE_WATCHDOG_H
#define MPIO_PROBE_WATCHDOG_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace probe {

class Watchdog {
  public:
    // `seconds` of 0 watches nothing.
    explicit Watchdog(double seconds);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog();

    bool fired() const { return fired_; }

  private:
    void watch(double seconds);

    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace probe

#endif
