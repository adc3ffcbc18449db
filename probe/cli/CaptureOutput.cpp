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

// The temporary files, for a signal handler, which can reach nothing
// else: plain data, one capture at a time.
struct Partial {
    // Guards the other fields: the handler reads them only while this is non-zero.
    volatile sig_atomic_t active = 0;
    int folder = -1;
    char names[2][NAME_MAX + 1] = {"", ""};
};
Partial partial;

// Clears active before the fields change and sets it after, so a handler never sees a half-copied
// name. Each name must fit NAME_MAX, which open checks beforehand.
void registerPartial(int folder, const std::string* names) {
    partial.active = 0;
    partial.folder = folder;
    for (size_t i = 0; i < 2; ++i) {
        std::memcpy(partial.names[i], names[i].c_str(), names[i].size() + 1);
    }
    partial.active = 1;
}

// Returns the previous signal mask, which the caller restores whole, so a signal that was blocked
// before stays blocked.
sigset_t holdRequestSignals() {
    sigset_t requests;
    sigset_t before;
    sigemptyset(&requests);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&requests, signal);
    }
    sigprocmask(SIG_BLOCK, &requests, &before);
    return before;
}

}  // namespace

// Removes only the temporary names, using nothing but unlinkat and plain data, as a signal handler
// must. An empty name means no masks file was made.
void removePartialCaptureOnSignal() noexcept {
    if (partial.active != 0) {
        partial.active = 0;
        for (const char* name : partial.names) {
            if (name[0] != '\0') {
                ::unlinkat(partial.folder, name, 0);
            }
        }
    }
}

bool CaptureOutput::open(const std::string& path, bool masks, std::string& problem, bool& refused) {
    shown_ = path;
    common::TrustedFile place;
    if (!common::resolveTrusted(path, place, problem, true)) {
        refused = place.refused;
        problem = place.refused ? problem
                                : "cannot make the capture " + path + ": " +
                                      (place.error != 0 ? std::strerror(place.error) : problem);
        return false;
    }
    names_[0] = place.name;
    names_[1] = masks ? place.name + kMasksSuffix : "";
    // Checked early so that a taken name fails before any work is done. Symbolic links are not
    // followed, so even a dangling one counts as taken.
    for (const std::string& name : names_) {
        struct stat standing {};
        if (!name.empty() &&
            ::fstatat(place.folder.get(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0) {
            problem = "cannot make the capture " + path + ": " +
                      (name == names_[0] ? "" : masksName() + ": ") + std::strerror(EEXIST);
            return false;
        }
    }
    // Temporary names are the file's own and a suffix: NAME_MAX bounds
    // what the handler keeps.
    if (names_[1].size() + 16 > NAME_MAX || names_[0].size() + 16 > NAME_MAX) {
        problem = "cannot make the capture " + path + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    // Made and registered with the request signals held, so that one
    // arriving between the two cannot leave a file behind.
    const sigset_t held = holdRequestSignals();
    int error = 0;
    for (size_t i = 0; i < 2 && error == 0; ++i) {
        if (names_[i].empty()) {
            continue;
        }
        files_[i] = common::createUniqueFile(place.folder.get(), "." + names_[i] + ".partial", 0600,
                                             temporaries_[i]);
        error = files_[i].valid() ? 0 : errno;
    }
    // Moved into the member first, because the handler's record keeps the bare descriptor number
    // and needs it open after this function returns.
    folder_ = std::move(place.folder);
    registerPartial(folder_.get(), temporaries_);
    sigprocmask(SIG_SETMASK, &held, nullptr);
    // If the second file could not be made, discard removes the first.
    if (error != 0) {
        discard();
        problem = "cannot make the capture " + path + ": " + std::strerror(error);
        return false;
    }
    return true;
}

bool CaptureOutput::complete(const std::string& text, const std::string& masks,
                             std::string& problem) {
    const std::string* texts[2] = {&text, &masks};
    int error = 0;
    for (size_t i = 0; i < 2 && error == 0; ++i) {
        // Contents are synced before linking, so a final name never shows a half-written file.
        if (files_[i].valid() &&
            !(common::writeAll(files_[i].get(), *texts[i]) && ::fsync(files_[i].get()) == 0)) {
            error = errno;
        }
    }
    // Linked only where nothing stands yet: what appeared meanwhile under
    // a name stays as it is. The masks first, so that no capture is ever
    // without the masks that read it back.
    bool maskLinked = false;
    for (const size_t i : {size_t{1}, size_t{0}}) {
        if (error != 0 || !files_[i].valid()) {
            continue;
        }
        // Unlike a rename, linkat fails with EEXIST instead of replacing a file that appeared
        // since open.
        if (::linkat(folder_.get(), temporaries_[i].c_str(), folder_.get(), names_[i].c_str(), 0) !=
            0) {
            error = errno;
        } else {
            maskLinked = maskLinked || i == 1;
        }
    }
    // Only masks that this call linked are taken back; a file someone else put there stays.
    if (error != 0 && maskLinked) {
        ::unlinkat(folder_.get(), names_[1].c_str(), 0);
    }
    // Drops the temporary names in either case; a linked file lives on under its final name.
    discard();
    if (error != 0) {
        problem = "cannot write the capture " + shown_ + ": " + std::strerror(error);
        return false;
    }
    // Syncs the folder so that the new names survive a crash. A failure here is not reported.
    const common::UniqueFd self(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (self.valid()) {
        ::fsync(self.get());
    }
    return true;
}

// Can be called again: files already reset are skipped, so after complete the destructor removes
// nothing. Clearing active first keeps the handler away from names being removed.
void CaptureOutput::discard() {
    partial.active = 0;
    for (size_t i = 0; i < 2; ++i) {
        if (files_[i].valid()) {
            ::unlinkat(folder_.get(), temporaries_[i].c_str(), 0);
            files_[i].reset();
        }
    }
}

CaptureOutput::~CaptureOutput() {
    discard();
}

}  // namespace probe
