// SPDX-License-Identifier: Apache-2.0
#include "ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    // Only the watchdog thread reads the tree; static keeps it off its
    // small stack.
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

}  // namespace probe
