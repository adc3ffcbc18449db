// SPDX-License-Identifier: Apache-2.0
#include "StreamDrain.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "SystemError.h"

namespace pemra {
namespace {

// One pipe's worth: a full pipe is emptied with a single read. It lives on
// the heap: hosts call from thread pools with stacks as small as 32 KiB.
constexpr size_t kReadChunk = size_t{64} * 1024;

}  // namespace

bool drainStreams(DrainedStream* streams, int count, std::string& problem) {
    // No more than the array holds: the checked poll of a fortified build
    // stops a count beyond it.
    pollfd polled[kMaxDrainedStreams];
    const auto watched = static_cast<nfds_t>(count);
    int open = 0;
    for (int i = 0; i < count; ++i) {
        polled[i] = pollfd{streams[i].fd, POLLIN, 0};
        open += streams[i].fd >= 0 ? 1 : 0;
    }

    const std::unique_ptr<char[]> chunk(new char[kReadChunk]);
    while (open > 0) {
        if (::poll(polled, watched, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            problem =
                systemError("PemraProcess: cannot wait for the command's output", "poll", errno);
            return false;
        }
        for (nfds_t i = 0; i < watched; ++i) {
            pollfd& p = polled[i];
            if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = ::read(p.fd, chunk.get(), kReadChunk);
            if (got > 0) {
                streams[i].sink->append(chunk.get(), static_cast<size_t>(got));
            } else if (got == 0) {
                p.fd = -1;  // poll skips negative descriptors
                --open;
            } else if (errno != EINTR && errno != EAGAIN) {
                problem =
                    systemError("PemraProcess: cannot read the command's output", "read", errno);
                return false;
            }
        }
    }
    return true;
}

}  // namespace pemra
