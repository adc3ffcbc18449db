// SPDX-License-Identifier: Apache-2.0
#include "FolderEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace common {
namespace {

constexpr int kAttempts = 100;

// Six characters no other process is likely to pick at the same moment;
// O_EXCL, not the name, keeps the creation safe.
std::string suffix(unsigned attempt) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t value =
        static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
        (static_cast<uint64_t>(getpid()) << 40) ^ (uint64_t{attempt} * 0x9E3779B97F4A7C15ULL);
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += kLetters[value % 62];
        value /= 62;
    }
    return text;
}

}  // namespace

UniqueFd createUniqueFile(int folder, const std::string& stem, mode_t mode, std::string& name) {
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        name = stem + "." + suffix(attempt);
        UniqueFd fd(::openat(folder, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.valid()) {
            if (::fchmod(fd.get(), mode) != 0) {
                const int error = errno;
                ::unlinkat(folder, name.c_str(), 0);
                errno = error;
                return UniqueFd();
            }
            return fd;
        }
        if (errno != EEXIST) {
            return UniqueFd();
        }
    }
    errno = EEXIST;
    return UniqueFd();
}

UniqueFd createUniqueFolder(int folder, const std::string& stem, std::string& name) {
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        name = stem + "." + suffix(attempt);
        if (::mkdirat(folder, name.c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return UniqueFd();
        }
        UniqueFd fd(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        // Made here a moment ago: ours, unless someone who may write the
        // folder replaced it, which the caller's rule for the folder
        // excludes; a folder of someone else's is never taken.
        if (fd.valid() && ::fstat(fd.get(), &info) == 0 && info.st_uid == ::geteuid() &&
            ::fchmod(fd.get(), 0700) == 0) {
            return fd;
        }
        const int error = fd.valid() ? EEXIST : errno;
        errno = error;
        return UniqueFd();
    }
    errno = EEXIST;
    return UniqueFd();
}

}  // namespace common
