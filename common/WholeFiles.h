// SPDX-License-Identifier: Apache-2.0
// Whole reads and writes on a descriptor, retried when interrupted.
#ifndef COMMON_WHOLE_FILES_H
#define COMMON_WHOLE_FILES_H

#include <cstdint>
#include <string>

namespace common {

// Writes all of `data`; false, with errno set, when a write fails.
bool writeAll(int fd, const std::string& data);

// Appends everything up to the end of the file to `text`, or up to
// `limit` bytes; false, with errno set, when a read fails.
bool readAll(int fd, std::string& text, size_t limit = SIZE_MAX);

}  // namespace common

#endif
