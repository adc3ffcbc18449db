// SPDX-License-Identifier: Apache-2.0
#include "Watchdog.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstring>

#include "ProcessTree.h"

namespace probe {
namespace {

// The watchdog's stack: small, so that it can be had under a tight limit
// on the address space, where the default of 8 MiB cannot.
constexpr size_t kStackSize = size_t{64} * 1024;
// How long processes get SIGTERM before the signal becomes SIGKILL.
constexpr double kGraceSeconds = 1;
// How long processes may take to go after SIGKILL, and calls to return
// once they have gone, before the watchdog gives up on them.
constexpr double kLingerSeconds = 5;
constexpr long kRecheckNanoseconds = 50L * 1000 * 1000;

// A point on the monotonic clock, with the nanoseconds kept below one second as timed waits
// require. At 10 s and 700,000,000 ns, 1.5 s more gives a total of 2.2, hence 12 s and 200,000,000
// ns.
timespec after(double seconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double total = static_cast<double>(now.tv_nsec) / 1e9 + seconds;
    now.tv_sec += static_cast<time_t>(total);
    now.tv_nsec =
        static_cast<long>((total - static_cast<double>(static_cast<time_t>(total))) * 1e9);
    return now;
}

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A deadline equal to the present counts as reached.
bool reached(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return !earlier(now, deadline);
}

void pause() {
    const timespec step{0, kRecheckNanoseconds};
    nanosleep(&step, nullptr);
}

// Cuts text that does not fit and allocates nothing. strncpy writes no terminator when the text
// fills the space, hence the last line.
void copyText(char* to, size_t size, const char* from) {
    std::strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

}  // namespace

// Must succeed before any command enters: the condition variable gets its clock here, and the
// limit and callback are set before the thread that reads them exists.
bool Watchdog::start(double seconds, GiveUp giveUp, std::string& problem) {
    seconds_ = seconds;
    giveUp_ = giveUp;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The deadlines come from the monotonic clock; by default the condition variable would measure
    // them against the wall clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&changed_, &attr);
    pthread_condattr_destroy(&attr);
    // Orphans of a stopped command are reparented here, not to pid 1.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    pthread_attr_t threadAttr;
    pthread_attr_init(&threadAttr);
    pthread_attr_setstacksize(&threadAttr, kStackSize);
    // Nobody joins the thread, so the Watchdog must outlive it.
    pthread_attr_setdetachstate(&threadAttr, PTHREAD_CREATE_DETACHED);
    const int error = pthread_create(&thread_, &threadAttr, threadMain, this);
    pthread_attr_destroy(&threadAttr);
    if (error != 0) {
        problem = std::string("cannot watch commands: pthread_create: ") + std::strerror(error);
        return false;
    }
    started_ = true;
    return true;
}

// Each call that does not return -1 must be matched by one leave, since active_ counts it. With
// all 256 slots taken, the next command gets kUnslotted: it is counted but has no deadline of its
// own.
int Watchdog::enter(const char* command) {
    pthread_mutex_lock(&mutex_);
    int slot = kUnslotted;
    if (fired_) {
        slot = -1;
    } else {
        for (int i = 0; i < kSlots; ++i) {
            if (!slots_[i].active) {
                // Clears the marks and text of the slot's previous command.
                slots_[i] = Slot{};
                slots_[i].active = true;
                slots_[i].deadline = after(seconds_);
                copyText(slots_[i].command, sizeof slots_[i].command, command);
                slot = i;
                break;
            }
        }
        ++active_;
        // Wakes watch(), which may be waiting without a deadline, to take the new one into
        // account.
        pthread_cond_broadcast(&changed_);
    }
    pthread_mutex_unlock(&mutex_);
    return slot;
}

void Watchdog::leave(int slot, bool& ranOut, bool& ended) {
    pthread_mutex_lock(&mutex_);
    // Waits for clean_, not just fired_, so that no call reports while processes are still being
    // ended.
    while (fired_ && !clean_) {
        pthread_cond_wait(&changed_, &mutex_);
    }
    ranOut = false;
    // Stands for a command without a slot, which has no marks of its own.
    ended = fired_;
    if (slot >= 0) {
        ranOut = slots_[slot].ranOut;
        ended = slots_[slot].ended;
        slots_[slot].active = false;
    }
    --active_;
    if (fired_ && active_ == 0) {
        // No runtime waits for a child now: reap the orphans that were
        // reparented here.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // After a timeout, watch() waits for active_ to reach zero.
    pthread_cond_broadcast(&changed_);
    pthread_mutex_unlock(&mutex_);
}

bool Watchdog::fired() {
    pthread_mutex_lock(&mutex_);
    const bool fired = fired_;
    pthread_mutex_unlock(&mutex_);
    return fired;
}

// The caller holds the mutex. False, with `earliest` untouched, when no slot is active.
bool Watchdog::earliestDeadline(timespec& earliest) const {
    bool any = false;
    for (const Slot& slot : slots_) {
        if (slot.active && (!any || earlier(slot.deadline, earliest))) {
            earliest = slot.deadline;
            any = true;
        }
    }
    return any;
}

void* Watchdog::threadMain(void* self) {
    // Nothing may escape a thread of the probe's: std::terminate would
    // leave the commands running and the private folder behind.
    try {
        static_cast<Watchdog*>(self)->watch();
    } catch (...) {
    }
    return nullptr;
}

// Sleeps until the earliest deadline, looking again after every wake-up, and fires at most once.
// It then ends the processes, lets the waiting calls go and gives them kLingerSeconds to return.
void Watchdog::watch() {
    pthread_mutex_lock(&mutex_);
    while (!fired_) {
        timespec earliest{};
        if (!earliestDeadline(earliest)) {
            pthread_cond_wait(&changed_, &mutex_);
        } else if (!reached(earliest)) {
            pthread_cond_timedwait(&changed_, &mutex_, &earliest);
        } else {
            // Set under the same lock as the marks below, so no command can enter between the two.
            fired_ = true;
            for (Slot& slot : slots_) {
                if (slot.active) {
                    slot.ended = true;
                    // With a limit of 10 s and commands begun at 0 s and 4 s, firing at 10 s marks
                    // both ended but only the first ranOut.
                    slot.ranOut = reached(slot.deadline);
                    if (slot.ranOut && firstRanOut_[0] == '\0') {
                        copyText(firstRanOut_, sizeof firstRanOut_, slot.command);
                    }
                }
            }
        }
    }
    // Released while processes are being ended, so that enter can refuse new commands at once
    // instead of blocking.
    pthread_mutex_unlock(&mutex_);

    endDescendants();

    pthread_mutex_lock(&mutex_);
    clean_ = true;
    pthread_cond_broadcast(&changed_);
    const timespec returnBy = after(kLingerSeconds);
    while (active_ > 0 && !reached(returnBy)) {
        pthread_cond_timedwait(&changed_, &mutex_, &returnBy);
    }
    const bool stuck = active_ > 0;
    pthread_mutex_unlock(&mutex_);
    if (stuck) {
        giveUp_(firstRanOut_, seconds_,
                "its processes were ended, but the runtime's call did not return");
    }
}

void Watchdog::endDescendants() {
    // Static because the array would take a good part of the thread's small stack; only this
    // thread uses it.
    static pid_t live[kMaxDescendants];
    const timespec killFrom = after(kGraceSeconds);
    const timespec giveUpAt = after(kGraceSeconds + kLingerSeconds);
    for (;;) {
        // Listed anew each round, which also catches processes forked since the last one.
        const long count = liveDescendants(live, kMaxDescendants);
        if (count < 0) {
            giveUp_(firstRanOut_, seconds_,
                    "its processes could not be ended: /proc cannot be read, so the probe "
                    "cannot see them");
            return;
        }
        if (count == 0) {
            return;
        }
        if (reached(giveUpAt)) {
            giveUp_(firstRanOut_, seconds_,
                    "some of its processes did not end even on SIGKILL (waiting in the kernel?)");
            return;
        }
        // SIGTERM during the first second, SIGKILL from then on, and giving up at six seconds if
        // any are left.
        const int signal = reached(killFrom) ? SIGKILL : SIGTERM;
        for (long i = 0; i < count; ++i) {
            kill(live[i], signal);
        }
        pause();
    }
}

}  // namespace probe
