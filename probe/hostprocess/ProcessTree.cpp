// SPDX-License-Identifier: Apache-2.0
#include "ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace probe {
namespace {

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    bool live;
};

// "pid (comm) state ppid ...": comm may hold blanks and parentheses, so the
// fields are read after the last ')'.
bool readProcess(pid_t pid, ProcessEntry& entry) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    text[got] = '\0';
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') {
        return false;
    }
    entry.pid = pid;
    entry.live = close[2] != 'Z' && close[2] != 'X';
    entry.parent = static_cast<pid_t>(std::strtol(close + 4, nullptr, 10));
    return true;
}

bool contains(const pid_t* set, size_t count, pid_t pid) {
    for (size_t i = 0; i < count; ++i) {
        if (set[i] == pid) {
            return true;
        }
    }
    return false;
}

// One pass over /proc: adds to `set` every process whose parent is in it.
// Returns how many it added, or -1 when /proc cannot be read.
long addChildren(pid_t* set, size_t& count, bool* live, size_t capacity) {
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return -1;
    }
    // One pass at a time, in the probe's only thread or in a handler that
    // ends it; static keeps it off a stack that may be small.
    static char entries[16384];
    long added = 0;
    for (;;) {
        const long got = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            ProcessEntry process{};
            if (end == entry->d_name || *end != '\0' ||
                contains(set, count, static_cast<pid_t>(pid)) ||
                !readProcess(static_cast<pid_t>(pid), process) ||
                !contains(set, count, process.parent) || count == capacity) {
                continue;
            }
            set[count] = process.pid;
            live[count] = process.live;
            ++count;
            ++added;
        }
    }
    close(proc);
    return added;
}

}  // namespace

long liveDescendants(pid_t* live, size_t capacity) {
    // An empty folder where /proc is not mounted lists no process at all:
    // /proc is read only where it shows the probe itself.
    ProcessEntry self{};
    if (!readProcess(getpid(), self)) {
        return -1;
    }
    static pid_t tree[kMaxDescendants + 1];
    static bool alive[kMaxDescendants + 1];
    size_t count = 1;
    tree[0] = getpid();
    alive[0] = false;
    // Each pass reaches one generation further down.
    for (;;) {
        const long added = addChildren(tree, count, alive, kMaxDescendants + 1);
        if (added < 0) {
            return -1;
        }
        if (added == 0) {
            break;
        }
    }
    long found = 0;
    for (size_t i = 1; i < count && static_cast<size_t>(found) < capacity; ++i) {
        if (alive[i]) {
            live[found++] = tree[i];
        }
    }
    return found;
}

namespace {

double now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

void shortPause() {
    const timespec step{0, 20L * 1000 * 1000};
    nanosleep(&step, nullptr);
}

// Reaps every child that has ended, keeping the status of `watched`.
// Returns whether children remain.
bool reapEnded(pid_t watched, int* watchedStatus, bool* watchedReaped) {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == watched && watchedStatus != nullptr) {
                *watchedStatus = status;
                *watchedReaped = true;
            }
            continue;
        }
        return pid == 0 || (pid < 0 && errno == EINTR);
    }
}

}  // namespace

TreeEnding endProcessTree(pid_t group, double graceSeconds, double lingerSeconds, pid_t watched,
                          int* watchedStatus, bool* watchedReaped) {
    static pid_t live[kMaxDescendants];
    const double killFrom = now() + graceSeconds;
    const double giveUpAt = killFrom + lingerSeconds;
    // SIGTERM again now and then, for processes started meanwhile; it is
    // a request that a handler may take its time over.
    constexpr unsigned kTermEvery = 10;
    for (unsigned pass = 0;; ++pass) {
        const bool childrenLeft = reapEnded(watched, watchedStatus, watchedReaped);
        const long count = liveDescendants(live, kMaxDescendants);
        const bool groupLeft = group > 0 && kill(-group, 0) == 0;
        if (count == 0 || (count < 0 && !groupLeft)) {
            // Without /proc only the absence of children shows that
            // nothing is left.
            return count == 0 || !childrenLeft ? TreeEnding::ended : TreeEnding::unseen;
        }
        if (now() >= giveUpAt) {
            return TreeEnding::survived;
        }
        const bool killing = now() >= killFrom;
        if (!killing && pass % kTermEvery != 0) {
            shortPause();
            continue;
        }
        const int signal = killing ? SIGKILL : SIGTERM;
        if (group > 0) {
            kill(-group, signal);
        }
        for (long i = 0; i < count; ++i) {
            kill(live[i], signal);
        }
        shortPause();
    }
}

}  // namespace probe
