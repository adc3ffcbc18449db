// SPDX-License-Identifier: Apache-2.0
#include "Pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "SystemError.h"

namespace pemra {
namespace {

constexpr int kFirstFreeDescriptor = 3;

// Moves `fd` above the standard descriptors if it landed on one of them.
bool liftAboveStandardStreams(UniqueFd& fd, std::string& problem) {
    if (fd.get() >= kFirstFreeDescriptor) {
        return true;
    }
    // Takes the lowest free descriptor from 3 up and sets close-on-exec on it, since a duplicate
    // does not inherit that flag.
    const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
    if (lifted < 0) {
        problem = systemError("PemraProcess: cannot move a pipe above the standard streams",
                              "fcntl", errno);
        return false;
    }
    // The move assignment closes the low descriptor, so the standard slot is free again.
    fd = UniqueFd(lifted);
    return true;
}

}  // namespace

bool makePipe(Pipe& pipe, std::string& problem) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        problem = systemError("PemraProcess: cannot create a pipe", "pipe2", errno);
        return false;
    }
    // Both ends are owned before either is lifted, so a failed lift leaks neither. With 0 and 1
    // closed in the host, ends 0 and 1 become, say, 3 and 4.
    pipe.readEnd = UniqueFd(ends[0]);
    pipe.writeEnd = UniqueFd(ends[1]);
    return liftAboveStandardStreams(pipe.readEnd, problem) &&
           liftAboveStandardStreams(pipe.writeEnd, problem);
}

}  // namespace pemra
