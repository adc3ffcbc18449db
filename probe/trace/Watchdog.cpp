#include "Watchdog.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace probe {
namespace {

constexpr double kGraceSeconds = 1;
constexpr double kRecheckSeconds = 0.05;

// The live processes below the probe, from /proc. Zombies are left out:
// they have ended and wait only to be reaped.
std::vector<pid_t> liveDescendants() {
    std::multimap<pid_t, pid_t> children;  // parent -> child
    std::map<pid_t, bool> alive;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0') {
                continue;
            }
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string text;
            std::getline(stat, text);
            // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
            const size_t close = text.rfind(')');
            if (close == std::string::npos || close + 4 > text.size()) {
                continue;
            }
            const char state = text[close + 2];
            const long parent = std::strtol(text.c_str() + close + 4, nullptr, 10);
            children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
            alive[static_cast<pid_t>(pid)] = state != 'Z' && state != 'X';
        }
        closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> frontier{getpid()};
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        const auto range = children.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it) {
            frontier.push_back(it->second);
            if (alive[it->second]) {
                found.push_back(it->second);
            }
        }
    }
    return found;
}

}  // namespace

namespace {

timespec after(double seconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double total = static_cast<double>(now.tv_nsec) / 1e9 + seconds;
    now.tv_sec += static_cast<time_t>(total);
    now.tv_nsec =
        static_cast<long>((total - static_cast<double>(static_cast<time_t>(total))) * 1e9);
    return now;
}

bool reached(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace

Watchdog::Watchdog(double seconds) : seconds_(seconds) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&done_, &attr);
    pthread_condattr_destroy(&attr);
    if (seconds > 0) {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        started_ = pthread_create(&thread_, nullptr, watch, this) == 0;
    }
}

Watchdog::~Watchdog() {
    if (started_) {
        pthread_mutex_lock(&mutex_);
        finished_ = true;
        pthread_cond_signal(&done_);
        pthread_mutex_unlock(&mutex_);
        pthread_join(thread_, nullptr);
    }
    pthread_cond_destroy(&done_);
    if (fired_) {
        // Orphans of the stopped command were reparented to the probe.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

bool Watchdog::waitUntil(const timespec& deadline) {
    while (!finished_ && !reached(deadline)) {
        pthread_cond_timedwait(&done_, &mutex_, &deadline);
    }
    return finished_;
}

void* Watchdog::watch(void* self) {
    auto* dog = static_cast<Watchdog*>(self);
    pthread_mutex_lock(&dog->mutex_);
    if (!dog->waitUntil(after(dog->seconds_))) {
        dog->fired_ = true;
        const timespec killAfter = after(kGraceSeconds);
        do {
            const int signal = reached(killAfter) ? SIGKILL : SIGTERM;
            for (const pid_t pid : liveDescendants()) {
                kill(pid, signal);
            }
        } while (!dog->waitUntil(after(kRecheckSeconds)));
    }
    pthread_mutex_unlock(&dog->mutex_);
    return nullptr;
}

}  // namespace probe
