// Ends the processes of a command that runs too long. While a Watchdog is
// alive a thread waits; when the time is up it sends SIGTERM, and a second
// later SIGKILL, to every process descended from the probe, until the
// watched call returns. The probe is made a child subreaper, so that
// processes orphaned by the shell's death stay within its reach.
#ifndef MPIO_PROBE_WATCHDOG_H
#define MPIO_PROBE_WATCHDOG_H

#include <pthread.h>

#include <atomic>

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
    // POSIX threads rather than std::thread, whose libstdc++ and glibc
    // symbols are newer than the oldest systems the probe runs on.
    static void* watch(void* self);
    // Waits until the call finishes or `deadline` (CLOCK_MONOTONIC) passes;
    // true when it finished. Called with the mutex held.
    bool waitUntil(const timespec& deadline);

    double seconds_;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t done_;
    bool finished_ = false;
    std::atomic<bool> fired_{false};
    bool started_ = false;
    pthread_t thread_{};
};

}  // namespace probe

#endif
