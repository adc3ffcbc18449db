// SPDX-License-Identifier: Apache-2.0
// Ends the processes of commands that run too long. One thread, started
// before the first command, watches every command in flight. When one runs
// past its time, every process descended from the probe gets SIGTERM, and
// a second later SIGKILL, again and again until none is left; only then do
// the commands' calls report, and no further command starts. The probe is
// a child subreaper, so processes orphaned by a shell's death stay within
// its reach.
//
// Nothing on the way from a timeout to the ended processes allocates, so
// that a probe out of memory still ends what it started.
#ifndef MPIO_PROBE_WATCHDOG_H
#define MPIO_PROBE_WATCHDOG_H

#include <pthread.h>
#include <time.h>

#include <string>

namespace probe {

class Watchdog {
  public:
    // Called on the watchdog's thread when the processes cannot be ended
    // (no /proc, or some survive SIGKILL) or a call does not return once
    // they are: it must end the process. `command` is the first command
    // that ran out of time, `why` says what is left.
    using GiveUp = void (*)(const char* command, double seconds, const char* why);

    Watchdog() = default;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts watching with a limit of `seconds` per command. False, with
    // the reason, when the thread cannot start: no command may then run.
    bool start(double seconds, GiveUp giveUp, std::string& problem);
    bool watching() const { return started_; }
    double seconds() const { return seconds_; }

    // A command begins: its slot, or -1 when a timeout has fired already
    // and nothing more may run.
    int enter(const char* command);
    // The command's call returned. After a timeout, waits until every
    // process it left is gone. `ranOut`: its own time ran out; `ended`: a
    // timeout, its own or another's, ended its processes.
    void leave(int slot, bool& ranOut, bool& ended);
    bool fired();

  private:
    static constexpr int kSlots = 256;
    static constexpr int kUnslotted = -2;  // runs while every slot is taken
    struct Slot {
        bool active = false;
        timespec deadline{};
        bool ranOut = false;
        bool ended = false;
        char command[1024] = "";
    };

    static void* threadMain(void* self);
    void watch();
    void endDescendants();
    bool earliestDeadline(timespec& earliest) const;

    double seconds_ = 0;
    GiveUp giveUp_ = nullptr;
    bool started_ = false;
    pthread_t thread_{};
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_{};
    bool fired_ = false;
    bool clean_ = false;
    int active_ = 0;
    char firstRanOut_[1024] = "";
    Slot slots_[kSlots];
};

}  // namespace probe

#endif
