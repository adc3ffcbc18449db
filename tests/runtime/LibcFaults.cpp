// SPDX-License-Identifier: Apache-2.0
#include "LibcFaults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

// Set before the call under test and read by it on the same thread; atomic
// because the C library may call read or poll from other threads too.
std::atomic<const char*> armedFunction{nullptr};
std::atomic<int> armedError{0};
// How many matching calls still pass before one fails; calls of other functions leave it
// untouched.
std::atomic<int> callsToSkip{0};
std::atomic<bool> hasFired{false};
std::atomic<long> flagQueries{0};
// Owns the characters armedFunction points to, so the name outlives the argument given to arm,
// which may be a temporary.
std::string armedName;

// Returns the error to fail this call with, or 0.
int failureFor(const char* function) {
    // Loaded once, so that the null check and the comparison see the same pointer even if another
    // thread disarms in between.
    const char* armed = armedFunction.load();
    if (armed == nullptr || std::strcmp(armed, function) != 0) {
        return 0;
    }
    // fetch_sub returns the count before the decrement: with a skip of 1 the first matching call
    // sees 1 and passes, the second sees 0 and fails.
    if (callsToSkip.fetch_sub(1) > 0) {
        return 0;
    }
    // Disarmed before the error is handed out, so that a caller's retry reaches the C library;
    // this is what lets an EINTR be followed by a success.
    armedFunction.store(nullptr);
    hasFired.store(true);
    return armedError.load();
}

// RTLD_NEXT searches the objects after this one; a plain lookup by name could find the wrapper
// itself, which would then call itself without end.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace libc_faults {

void arm(const std::string& function, int error, int skip) {
    armedName = function;
    armedError.store(error);
    callsToSkip.store(skip);
    hasFired.store(false);
    // Stored last: a thread that sees the name also sees the error and the skip count that belong
    // to it.
    armedFunction.store(armedName.c_str());
}

// Leaves hasFired as it is, so fired() still answers for the last arming after this call.
void disarm() {
    armedFunction.store(nullptr);
}

bool fired() {
    return hasFired.load();
}

// The count runs for the whole process and arm does not reset it; take the difference of two
// readings to measure one call.
long descriptorFlagQueries() {
    return flagQueries.load();
}

}  // namespace libc_faults

extern "C" {

int pipe2(int fds[2], int flags) {
    if (const int error = failureFor("pipe2")) {
        errno = error;
        return -1;
    }
    // Looked up once, on the first call that is not made to fail; the initialisation of a local
    // static is thread-safe.
    static const auto real = next<int (*)(int*, int)>("pipe2");
    return real(fds, flags);
}

int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);
    va_end(args);
    // Counted ahead of the failure check, so a query that is made to fail counts too.
    if (command == F_GETFD) {
        ++flagQueries;
    }
    if (const int error = failureFor("fcntl")) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(int, int, ...)>("fcntl");
    return real(fd, command, argument);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    // The posix_spawn family returns its error number and does not report through errno, unlike
    // the wrappers that return -1.
    if (const int error = failureFor("posix_spawn")) {
        return error;
    }
    static const auto real =
        next<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                     const posix_spawnattr_t*, char* const*, char* const*)>("posix_spawn");
    return real(pid, path, actions, attributes, argv, envp);
}

int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int fd, int newFd) {
    if (const int error = failureFor("posix_spawn_file_actions_adddup2")) {
        return error;
    }
    static const auto real =
        next<int (*)(posix_spawn_file_actions_t*, int, int)>("posix_spawn_file_actions_adddup2");
    return real(actions, fd, newFd);
}

int posix_spawn_file_actions_addclose(posix_spawn_file_actions_t* actions, int fd) {
    if (const int error = failureFor("posix_spawn_file_actions_addclose")) {
        return error;
    }
    static const auto real =
        next<int (*)(posix_spawn_file_actions_t*, int)>("posix_spawn_file_actions_addclose");
    return real(actions, fd);
}

int posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* mask) {
    if (const int error = failureFor("posix_spawnattr_setsigmask")) {
        return error;
    }
    static const auto real =
        next<int (*)(posix_spawnattr_t*, const sigset_t*)>("posix_spawnattr_setsigmask");
    return real(attributes, mask);
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    if (const int error = failureFor("poll")) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
    return real(fds, count, timeout);
}

// The checked poll a fortified build calls in place of poll.
int __poll_chk(struct pollfd* fds, nfds_t count, int timeout, size_t size) {
    // Shares the name "poll", and with it the skip count, so that a test arms one name whichever
    // variant the runtime was built to call.
    if (const int error = failureFor("poll")) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(struct pollfd*, nfds_t, int, size_t)>("__poll_chk");
    return real(fds, count, timeout, size);
}

pid_t waitpid(pid_t pid, int* status, int options) {
    // The real wait is not made on a failure, so the child stays unreaped and a retry can still
    // collect its status.
    if (const int error = failureFor("waitpid")) {
        errno = error;
        return -1;
    }
    static const auto real = next<pid_t (*)(pid_t, int*, int)>("waitpid");
    return real(pid, status, options);
}

ssize_t read(int fd, void* buffer, size_t size) {
    // Fails before any byte is taken from the descriptor, so a retry after EINTR loses no output.
    if (const int error = failureFor("read")) {
        errno = error;
        return -1;
    }
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, size);
}

}  // extern "C"
