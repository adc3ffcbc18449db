// SPDX-License-Identifier: Apache-2.0
#include "SimulatedServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "PercentCoding.h"
#include "Topology.h"
#include "TrustedPath.h"
#include "WholeFiles.h"

namespace vxsim {
namespace {

constexpr char kTopology[] = "topology";
constexpr char kInvocationLog[] = "args.log";
// Every name the private folder can hold: the topology, the files the
// simulator keeps beside it, and the invocation log.
constexpr const char* kFolderNames[] = {kTopology,        "topology.lock",      "topology.calls",
                                        "topology.index", "topology.index.new", kInvocationLog};
constexpr const char* kVariables[] = {"PATH", "VXSIM_TOPOLOGY", "VXSIM_LOG", "VXSIM_FAULT"};

std::string errorText(int error) {
    return std::strerror(error);
}

// The whole topology behind `fd`, which must be a regular file no larger
// than a topology may be.
bool readTopologyFrom(int fd, const std::string& path, std::string& text, std::string& problem) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "cannot read topology " + path + ": not a regular file";
        return false;
    }
    if (info.st_size > static_cast<off_t>(kMaxTopologyBytes)) {
        problem = "cannot read topology " + path + ": it holds " + std::to_string(info.st_size) +
                  " bytes, more than the " + std::to_string(kMaxTopologyBytes) +
                  " a topology may hold";
        return false;
    }
    const bool read = common::readAll(fd, text, kMaxTopologyBytes + 1);
    const int error = errno;
    if (!read) {
        problem = "cannot read topology " + path + ": " + errorText(error);
        return false;
    }
    if (text.size() > kMaxTopologyBytes) {
        problem = "cannot read topology " + path + ": it grew past the " +
                  std::to_string(kMaxTopologyBytes) + " bytes a topology may hold";
        return false;
    }
    return true;
}

// Removes what the folder may hold, then the folder itself when its name
// in the folder it was made in still stands for that very folder. Allocates
// nothing and follows no link: safe in a signal handler, and against a
// folder renamed or replaced meanwhile.
void removeFolder(const detail::HeldFolder& folder) {
    for (const char* entry : kFolderNames) {
        ::unlinkat(folder.fd, entry, 0);
    }
    struct stat now {};
    if (::fstatat(folder.parentFd, folder.name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(now.st_mode) && now.st_dev == folder.device && now.st_ino == folder.inode) {
        ::unlinkat(folder.parentFd, folder.name, AT_REMOVEDIR);
    }
}

struct RegisteredFolder {
    volatile sig_atomic_t active = 0;
    detail::HeldFolder folder;
};
// For signal handlers, which can reach nothing else.
RegisteredFolder registeredFolder;

// `name` inside the folder, without following a link.
std::string readEntry(int folderFd, const char* name) {
    std::string text;
    const int fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        common::readAll(fd, text);
        ::close(fd);
    }
    return text;
}

}  // namespace

bool readTopologyFile(const std::string& path, std::string& text, std::string& problem) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot read topology " + path + ": " + errorText(errno);
        return false;
    }
    const bool read = readTopologyFrom(fd, path, text, problem);
    ::close(fd);
    return read;
}

bool SimulatedServer::findSimulator(const Setup& setup, std::string& problem) {
    for (const char* program : {"/vxdisk", "/vxdmpadm"}) {
        if (::access((setup.simulatorDir + program).c_str(), X_OK) != 0) {
            problem = "the simulated volume manager is not installed at " + setup.simulatorDir +
                      " (cmake --install BUILD --component simulator)";
            return false;
        }
    }
    if (setup.simulatorDir.find(':') != std::string::npos || setup.simulatorDir[0] != '/') {
        problem = "cannot put the simulator's folder " + setup.simulatorDir +
                  " on PATH: PATH takes only absolute folders without ':'";
        return false;
    }
    return true;
}

bool SimulatedServer::useTopologyFile(const std::string& given, std::string& problem) {
    // Resolved once, links checked against the rule of protected links,
    // so that the simulator is told the real file, as the probe read it.
    common::TrustedFile file;
    if (!common::resolveTrusted(given, file, problem)) {
        problem = "cannot read topology " + given + ": " +
                  (file.error != 0 ? errorText(file.error) : problem);
        return false;
    }
    const int fd =
        ::openat(file.folderFd, file.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    ::close(file.folderFd);
    if (fd < 0) {
        problem = "cannot read topology " + given + ": " + errorText(error);
        return false;
    }
    std::string ignored;
    const bool read = readTopologyFrom(fd, given, ignored, problem);
    ::close(fd);
    topologyPath_ = file.real;
    return read;
}

bool SimulatedServer::makePrivateTopology(const Setup& setup, std::string& problem) {
    // Absolute, so that it still holds once the caller has left its
    // working folder.
    const char* tmp = std::getenv("TMPDIR");
    char real[PATH_MAX];
    const std::string given = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    const std::string base = ::realpath(given.c_str(), real) != nullptr ? real : given;
    detail::HeldFolder& folder = folder_;
    folder.parentFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.parentFd < 0) {
        problem = "cannot make a private folder in " + base + ": " + errorText(errno);
        return false;
    }
    std::string pattern = base + "/" + setup.folderPrefix + ".XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        problem = "cannot make a private folder " + pattern + ": " + errorText(errno);
        return false;
    }
    // mkdtemp made the name, which NAME_MAX bounds.
    const std::string name = pattern.substr(pattern.rfind('/') + 1);
    std::memcpy(folder.name, name.c_str(), name.size() + 1);
    // The name may already stand for something else: take the folder only
    // if it is a directory of ours that nobody else can enter.
    folder.fd =
        ::openat(folder.parentFd, folder.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder.fd < 0 || ::fstat(folder.fd, &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 07777) != 0700) {
        problem = "the private folder " + pattern + " was replaced before it could be used";
        return false;
    }
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    folderPath_ = pattern;
    topologyPath_ = pattern + "/" + kTopology;
    const int fd =
        ::openat(folder.fd, kTopology, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && common::writeAll(fd, setup.topologyText);
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written) {
        problem = "cannot write " + topologyPath_ + ": " + errorText(error);
    }
    return written;
}

void SimulatedServer::setEnvironment(const Setup& setup) {
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        savedEnvironment_.push_back({name, value != nullptr, value ? value : ""});
    }
    const char* path = std::getenv("PATH");
    const std::string searchPath =
        setup.simulatorDir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    ::setenv("PATH", searchPath.c_str(), 1);
    ::setenv("VXSIM_TOPOLOGY", topologyPath_.c_str(), 1);
    if (setup.logInvocations && !folderPath_.empty()) {
        ::setenv("VXSIM_LOG", (folderPath_ + "/" + kInvocationLog).c_str(), 1);
    } else {
        ::unsetenv("VXSIM_LOG");
    }
}

std::unique_ptr<SimulatedServer> SimulatedServer::prepare(const Setup& setup,
                                                          std::string& problem) {
    std::unique_ptr<SimulatedServer> server(new SimulatedServer);
    if (!server->findSimulator(setup, problem) ||
        !(setup.topologyFile.empty() ? server->makePrivateTopology(setup, problem)
                                     : server->useTopologyFile(setup.topologyFile, problem))) {
        return nullptr;
    }
    server->setEnvironment(setup);
    return server;
}

SimulatedServer::~SimulatedServer() {
    if (registered_) {
        registeredFolder.active = 0;
    }
    if (folder_.fd >= 0) {
        removeFolder(folder_);
        ::close(folder_.fd);
    }
    if (folder_.parentFd >= 0) {
        ::close(folder_.parentFd);
    }
    for (const SavedVariable& variable : savedEnvironment_) {
        if (variable.set) {
            ::setenv(variable.name.c_str(), variable.value.c_str(), 1);
        } else {
            ::unsetenv(variable.name.c_str());
        }
    }
}

std::string SimulatedServer::topologyText() const {
    if (folder_.fd >= 0) {
        return readEntry(folder_.fd, kTopology);
    }
    std::string text;
    std::string ignored;
    readTopologyFile(topologyPath_, text, ignored);
    return text;
}

std::vector<std::vector<std::string>> SimulatedServer::takeInvocations() {
    std::vector<std::vector<std::string>> invocations;
    if (folder_.fd < 0) {
        return invocations;
    }
    std::istringstream log(readEntry(folder_.fd, kInvocationLog));
    ::unlinkat(folder_.fd, kInvocationLog, 0);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::vector<std::string> argv;
        std::string word;
        while (words >> word) {
            argv.push_back(percentDecode(word));
        }
        invocations.push_back(argv);
    }
    return invocations;
}

void SimulatedServer::injectFault(const std::string& fault) {
    if (fault.empty()) {
        ::unsetenv("VXSIM_FAULT");
    } else {
        ::setenv("VXSIM_FAULT", fault.c_str(), 1);
    }
}

void SimulatedServer::registerForSignals() {
    if (folder_.fd < 0) {
        return;
    }
    registeredFolder.active = 0;
    registeredFolder.folder = folder_;
    registeredFolder.active = 1;
    registered_ = true;
}

void removeOnSignal() noexcept {
    if (registeredFolder.active != 0) {
        registeredFolder.active = 0;
        removeFolder(registeredFolder.folder);
    }
}

}  // namespace vxsim
