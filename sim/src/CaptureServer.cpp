// SPDX-License-Identifier: Apache-2.0
#include "CaptureServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CaptureFile.h"
#include "Replay.h"
#include "TrustedPath.h"
#include "WholeFiles.h"

namespace vxsim {
namespace {

// Answers one simulated command from a recorded capture. The path is resolved to a folder
// descriptor and a name, the file is opened there, checked and read whole, then parsed into a
// Capture that a Replay searches for the invocation. A match gives back its recorded output and
// status, or kills the process; an unreadable capture ends with status 2 and an invocation it
// lacks with 127.
bool readCaptureFile(const std::string& path, common::Capture& capture, std::string& problem) {
    common::TrustedFile file;
    if (!common::resolveTrusted(path, file, problem)) {
        problem = file.refused ? problem
                               : "cannot read the capture " + path + ": " +
                                     (file.error != 0 ? std::strerror(file.error) : problem);
        return false;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test below
    // then turns it away.
    const int fd = ::openat(file.folder.get(), file.name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Kept at once, since the calls below may overwrite errno before the message is built.
    const int error = errno;
    struct stat info {};
    std::string text;
    const bool read = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      static_cast<uint64_t>(info.st_size) <= common::kMaxCaptureBytes &&
                      common::readAll(fd, text, common::kMaxCaptureBytes + 1);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!read) {
        problem = "cannot read the capture " + path + ": " +
                  (fd < 0 ? std::strerror(error)
                          : "not a regular file within the bound of a capture, or unreadable");
        return false;
    }
    return common::readCapture(text, path, capture, problem);
}

// The exit status a shell would report for a runner's result.
int exitStatusOf(int32_t result) {
    // Values outside a status byte become 1: 300 would otherwise reach the shell as 44, and 256 as
    // success.
    return result >= 0 && result <= 255 ? result : 1;
}

}  // namespace

CommandResult answerFromCapture(const std::string& path,
                                const std::vector<std::string>& invocation) {
    const std::string program = invocation.empty() ? "vxsim" : invocation[0];
    common::Capture capture;
    std::string problem;
    if (!readCaptureFile(path, capture, problem)) {
        return CommandResult{2, "", "VxVM " + program + " ERROR V-5-1-0 " + problem + "\n"};
    }
    common::Replay replay(capture);
    if (const common::CapturedCommand* recorded = replay.next(invocation)) {
        const common::Replayed answer = common::Replay::answer(*recorded);
        if (answer.killed) {
            ::raise(SIGKILL);
        }
        return CommandResult{exitStatusOf(answer.result), answer.output, answer.error};
    }
    std::string line;
    for (const std::string& word : invocation) {
        line += (line.empty() ? "" : " ") + word;
    }
    // 127 is what a shell reports for a command it cannot find.
    return CommandResult{127, "", "vxsim: not in the capture " + path + ": " + line + "\n"};
}

}  // namespace vxsim
