// SPDX-License-Identifier: Apache-2.0
#include "ProcessSnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Reads the state of the calling process, much of it from /proc/self, into lists of text lines and
// a few single values, then compares two such readings. takeSnapshot must leave its lists sorted,
// because differences looks items up in them by binary search. A value that cannot be read becomes
// "?" or is left out, and the rest of the snapshot is still taken.
extern char** environ;

namespace probe {
namespace {

// The names in a folder of /proc, but "." and "..".
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    const int own = dirfd(dir);
    for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Reading /proc/self/fd lists the descriptor opendir itself holds, which is closed again
        // before the caller looks at the names.
        if (name != "." && name != ".." && name != std::to_string(own)) {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string linkTarget(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t size = readlink(path.c_str(), target, sizeof target - 1);
    // readlink writes no closing NUL, so the length comes from its result.
    return size > 0 ? std::string(target, static_cast<size_t>(size)) : "?";
}

// A file that cannot be opened, such as that of a thread or child that has just ended, reads as
// empty text.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A child's state letter, from /proc/PID/stat: Z for a zombie.
std::string stateOf(const std::string& pid) {
    const std::string stat = fileText("/proc/" + pid + "/stat");
    // The command name stands in parentheses and may hold spaces or a ")" itself, so the last one
    // is sought: in "12 (a) b) S 1" the state is the S two places after it.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
}

// Both lists must be sorted. Items are compared as whole lines, so one that changed is reported
// twice: a descriptor 3 that now leads elsewhere gives one line that appeared and one that went.
std::vector<std::string> differenceOf(const char* what, const std::vector<std::string>& before,
                                      const std::vector<std::string>& after) {
    std::vector<std::string> lines;
    for (const std::string& item : after) {
        if (!std::binary_search(before.begin(), before.end(), item)) {
            lines.push_back(std::string(what) + " " + item + " appeared");
        }
    }
    for (const std::string& item : before) {
        if (!std::binary_search(after.begin(), after.end(), item)) {
            lines.push_back(std::string(what) + " " + item + " went");
        }
    }
    return lines;
}

}  // namespace

ProcessSnapshot takeSnapshot() {
    ProcessSnapshot snapshot;
    for (const std::string& fd : entriesOf("/proc/self/fd")) {
        // The names come sorted as text and stay so with the target added, since a space sorts
        // before any digit: "1 -> a" comes before "10 -> b".
        snapshot.descriptors.push_back(fd + " -> " + linkTarget("/proc/self/fd/" + fd));
    }
    const std::vector<std::string> tasks = entriesOf("/proc/self/task");
    snapshot.threads = tasks.size();
    for (const std::string& task : tasks) {
        // The kernel lists children under the thread that created them, so each thread's file is
        // read.
        std::string pids = fileText("/proc/self/task/" + task + "/children");
        size_t start = 0;
        while (start < pids.size()) {
            size_t end = pids.find(' ', start);
            // The numbers are parted by spaces: "12 34 " gives 12 from 0 to 2 and 34 from 3 to 5,
            // then start is 6, the size, and the loop ends.
            end = end == std::string::npos ? pids.size() : end;
            if (end > start) {
                const std::string pid = pids.substr(start, end - start);
                snapshot.children.push_back(pid + " (" + stateOf(pid) + ")");
            }
            start = end + 1;
        }
    }
    std::sort(snapshot.children.begin(), snapshot.children.end());
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        // With a null new action sigaction only reads. It fails for numbers the C library keeps
        // for itself, which are skipped.
        if (sigaction(signal, nullptr, &action) != 0) {
            continue;
        }
        // SA_SIGINFO says which of the two handler fields is in use.
        const bool flagged = (action.sa_flags & SA_SIGINFO) != 0;
        const void* handler = flagged ? reinterpret_cast<void*>(action.sa_sigaction)
                                      : reinterpret_cast<void*>(action.sa_handler);
        // An ignored signal is listed too, since SIG_IGN is not SIG_DFL.
        if (handler != reinterpret_cast<void*>(SIG_DFL) || action.sa_flags != 0) {
            char line[96];
            std::snprintf(line, sizeof line, "%d %p %#x", signal, handler,
                          static_cast<unsigned>(action.sa_flags));
            snapshot.signals.push_back(line);
        }
    }
    // Sorted as text, the order the binary search expects, so signal 10 comes before signal 2.
    std::sort(snapshot.signals.begin(), snapshot.signals.end());
    sigset_t mask;
    // With a null set the first argument has no effect and the mask is only read; it is that of
    // the calling thread.
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0) {
        for (int signal = 1; signal < NSIG; ++signal) {
            if (sigismember(&mask, signal) == 1) {
                snapshot.mask += std::to_string(signal) + " ";
            }
        }
    }
    // environ itself can be null, as after clearenv().
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        snapshot.environment.emplace_back(*variable);
    }
    std::sort(snapshot.environment.begin(), snapshot.environment.end());
    char folder[PATH_MAX];
    snapshot.folder = getcwd(folder, sizeof folder) != nullptr ? folder : "?";
    // Read by setting it: put back at once.
    const mode_t mask_ = ::umask(022);
    ::umask(mask_);
    snapshot.umask = mask_;
    // A null locale asks for the current one without changing it; the text is copied because a
    // later setlocale may overwrite it.
    const char* locale = setlocale(LC_ALL, nullptr);
    snapshot.locale = locale != nullptr ? locale : "?";
    return snapshot;
}

std::vector<std::string> differences(const ProcessSnapshot& before, const ProcessSnapshot& after) {
    std::vector<std::string> lines =
        differenceOf("descriptor", before.descriptors, after.descriptors);
    for (const std::string& line : differenceOf("child", before.children, after.children)) {
        lines.push_back(line);
    }
    // Only the count is compared, so a thread that ended while another began does not show.
    if (after.threads != before.threads) {
        lines.push_back(std::to_string(before.threads) + " threads became " +
                        std::to_string(after.threads));
    }
    for (const std::string& line : differenceOf("signal", before.signals, after.signals)) {
        lines.push_back(line);
    }
    if (after.mask != before.mask) {
        lines.push_back("the signal mask {" + before.mask + "} became {" + after.mask + "}");
    }
    for (const std::string& line :
         differenceOf("environment variable", before.environment, after.environment)) {
        lines.push_back(line);
    }
    if (after.folder != before.folder) {
        lines.push_back("the working folder " + before.folder + " became " + after.folder);
    }
    if (after.umask != before.umask) {
        char line[64];
        // Printed in octal, as umasks are written: 18 gives 022.
        std::snprintf(line, sizeof line, "the umask %03o became %03o", before.umask, after.umask);
        lines.emplace_back(line);
    }
    if (after.locale != before.locale) {
        lines.push_back("the locale " + before.locale + " became " + after.locale);
    }
    return lines;
}

}  // namespace probe
