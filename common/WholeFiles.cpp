// SPDX-License-Identifier: Apache-2.0
#include "WholeFiles.h"

#include <unistd.h>

#include <cerrno>

namespace common {

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data; the next one goes on from `done`.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::string& text, size_t limit) {
    char chunk[16384];
    const size_t start = text.size();
    while (text.size() - start < limit) {
        // `limit` counts only bytes added here, not what `text` already held, and the last read is
        // cut to fit it.
        const size_t room = limit - (text.size() - start);
        const ssize_t n = ::read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Bytes appended before a failure stay in `text`.
            return n == 0;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    // Reaching the limit also gives true, just as the end of the file does.
    return true;
}

}  // namespace common
