// SPDX-License-Identifier: Apache-2.0
#include "CaptureOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FolderEntries.h"
#include "TrustedPath.h"
#include "WholeFiles.h"

namespace probe {
namespace {

// The temporary file, for a signal handler, which can reach nothing else:
// plain data, one capture at a time.
struct Partial {
    volatile sig_atomic_t active = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = "";
};
Partial partial;

void registerPartial(int folder, const std::string& name) {
    partial.active = 0;
    partial.folder = folder;
    std::memcpy(partial.name, name.c_str(), name.size() + 1);
    partial.active = 1;
}

}  // namespace

void removePartialCaptureOnSignal() noexcept {
    if (partial.active != 0) {
        partial.active = 0;
        ::unlinkat(partial.folder, partial.name, 0);
    }
}

bool CaptureOutput::open(const std::string& path, std::string& problem, bool& refused) {
    shown_ = path;
    common::TrustedFile place;
    if (!common::resolveTrusted(path, place, problem, true)) {
        refused = place.refused;
        problem = place.refused ? problem
                                : "cannot make the capture " + path + ": " +
                                      (place.error != 0 ? std::strerror(place.error) : problem);
        return false;
    }
    struct stat standing {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
        problem = "cannot make the capture " + path + ": " + std::strerror(EEXIST);
        return false;
    }
    // Temporary names are the file's own and a suffix: NAME_MAX bounds
    // what the handler keeps.
    if (place.name.size() + 16 > NAME_MAX) {
        problem = "cannot make the capture " + path + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    const sigset_t held = [] {
        sigset_t requests;
        sigset_t before;
        sigemptyset(&requests);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            sigaddset(&requests, signal);
        }
        sigprocmask(SIG_BLOCK, &requests, &before);
        return before;
    }();
    // Made and registered with the request signals held, so that one
    // arriving between the two cannot leave the file behind.
    file_ = common::createUniqueFile(place.folder.get(), "." + place.name + ".partial", 0600,
                                     temporary_);
    const int error = errno;
    if (file_.valid()) {
        registerPartial(place.folder.get(), temporary_);
    }
    sigprocmask(SIG_SETMASK, &held, nullptr);
    if (!file_.valid()) {
        problem = "cannot make the capture " + path + ": " + std::strerror(error);
        return false;
    }
    folder_ = std::move(place.folder);
    name_ = place.name;
    return true;
}

bool CaptureOutput::complete(const std::string& text, std::string& problem) {
    const bool written = common::writeAll(file_.get(), text) && ::fsync(file_.get()) == 0;
    int error = errno;
    // Linked only where nothing stands yet: what appeared meanwhile under
    // the name stays as it is.
    const bool named = written && ::linkat(folder_.get(), temporary_.c_str(), folder_.get(),
                                           name_.c_str(), 0) == 0;
    error = written ? errno : error;
    discard();
    if (!named) {
        problem = "cannot write the capture " + shown_ + ": " + std::strerror(error);
        return false;
    }
    const common::UniqueFd self(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (self.valid()) {
        ::fsync(self.get());
    }
    return true;
}

void CaptureOutput::discard() {
    if (file_.valid()) {
        partial.active = 0;
        ::unlinkat(folder_.valid() ? folder_.get() : partial.folder, temporary_.c_str(), 0);
        file_.reset();
    }
}

CaptureOutput::~CaptureOutput() {
    discard();
}

}  // namespace probe
