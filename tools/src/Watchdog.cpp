/*
 * Runs a background thread that signals the probe's descendants once a time limit has passed, and
 * goes on until the Watchdog is destroyed. The constructor starts the thread, watch() waits on
 * `done_` for the limit and then signals what liveDescendants finds, and the destructor sets
 * `finished_`, wakes the thread and joins it. The mutex guards `finished_`; `fired_` is atomic, so
 * fired() can read it without the lock.
 */
#include "Watchdog.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace probe {
namespace {

constexpr auto kGrace = std::chrono::seconds(1);
// With a grace of one second, at most about twenty rounds send SIGTERM before SIGKILL takes over.
constexpr auto kRecheck = std::chrono::milliseconds(50);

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
            // A process may end between readdir and this read; the text is then empty and the
            // entry is skipped.
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string text;
            std::getline(stat, text);
            // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
            const size_t close = text.rfind(')');
            if (close == std::string::npos || close + 4 > text.size()) {
                continue;
            }
            // In "42 (sh) S 7" the last parenthesis is at index 6, the state at 8 and the parent's
            // number at 10.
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
            // Zombies are followed as well; only the result leaves them out.
            frontier.push_back(it->second);
            if (alive[it->second]) {
                found.push_back(it->second);
            }
        }
    }
    return found;
}

}  // namespace

Watchdog::Watchdog(double seconds) {
    if (seconds > 0) {
        // Comes before the watched command can start, since an orphan adopted by another process
        // would be missed by the walk from getpid().
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        thread_ = std::thread([this, seconds] { watch(seconds); });
    }
}

Watchdog::~Watchdog() {
    if (thread_.joinable()) {
        {
            // Under the lock the change cannot fall between the thread's test of `finished_` and
            // its sleep, where the wake-up would be lost.
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    // Reaping waits until the thread is joined, because it frees process numbers for reuse. It is
    // limited to a fired watchdog, as waitpid(-1) collects any child that has ended.
    if (fired_) {
        // Orphans of the stopped command were reparented to the probe.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
}

void Watchdog::watch(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return finished_; })) {
        return;
    }
    fired_ = true;
    const auto killAfter = std::chrono::steady_clock::now() + kGrace;
    do {
        const int signal = std::chrono::steady_clock::now() < killAfter ? SIGTERM : SIGKILL;
        // Each round scans afresh, so processes forked in the meantime are caught too. The mutex
        // is held during the scan and released in wait_for, which is where the destructor gets in.
        for (const pid_t pid : liveDescendants()) {
            kill(pid, signal);
        }
    } while (!done_.wait_for(lock, kRecheck, [this] { return finished_; }));
}

}  // namespace probe
