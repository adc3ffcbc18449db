// SPDX-License-Identifier: Apache-2.0
#include "SimulatedServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "FolderEntries.h"
#include "PercentCoding.h"
#include "Topology.h"
#include "TrustedPath.h"
#include "WholeFiles.h"

namespace vxsim {
namespace {

constexpr char kTopology[] = "topology";
constexpr char kInvocationLog[] = "args.log";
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

// How deep a tree planted in the private folder is removed: far deeper
// than anything the simulator makes (nothing), bounded so that the stack of
// a signal handler holds it.
constexpr int kDeepestRemoved = 16;

// Removes every entry of the folder open at `folder`, what lies in its
// folders first, without following a link. Allocates nothing: safe in a
// signal handler.
void removeEntries(int folder, int depth) {
    // Passes over the folder until a pass finds nothing it can remove:
    // entries taken out while it is read may leave others unread.
    for (int pass = 0; pass < 64; ++pass) {
        alignas(8) char entries[2048];
        bool removed = false;
        ::lseek(folder, 0, SEEK_SET);
        for (long got; (got = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                    continue;
                }
                if (::unlinkat(folder, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                const int inner =
                    depth < kDeepestRemoved
                        ? ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                        : -1;
                if (inner >= 0) {
                    removeEntries(inner, depth + 1);
                    ::close(inner);
                    removed = ::unlinkat(folder, name, AT_REMOVEDIR) == 0 || removed;
                }
            }
        }
        if (!removed) {
            return;
        }
    }
}

// Removes whatever the folder holds, the simulator's files and anything
// planted there, then the folder itself when its name in the folder it was
// made in still stands for that very folder. Allocates nothing and follows
// no link: safe in a signal handler, and against a folder renamed or
// replaced meanwhile.
void removeFolder(const detail::HeldFolder& folder) {
    removeEntries(folder.fd, 0);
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
    // Resolved once, links checked against the rule of protected links (and,
    // as root, root's rule), so that the simulator is told the real file,
    // as the probe read it.
    common::TrustedFile file;
    if (!common::resolveTrusted(given, file, problem)) {
        refused_ = file.refused;
        problem = file.refused ? problem
                               : "cannot read topology " + given + ": " +
                                     (file.error != 0 ? errorText(file.error) : problem);
        return false;
    }
    const common::UniqueFd fd(::openat(file.folder.get(), file.name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        problem = "cannot read topology " + given + ": " + errorText(errno);
        return false;
    }
    std::string ignored;
    topologyPath_ = file.real;
    return readTopologyFrom(fd.get(), given, ignored, problem);
}

bool SimulatedServer::makePrivateTopology(const Setup& setup, std::string& problem) {
    // Resolved and held, and, as root, held to root's rule: whoever could
    // change a folder on the way could swap the private folder for one of
    // theirs.
    const char* tmp = std::getenv("TMPDIR");
    const std::string given = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    common::TrustedFile base;
    if (!common::resolveTrusted(given, base, problem)) {
        refused_ = base.refused;
        problem = base.refused ? problem
                               : "cannot make a private folder in " + given + ": " +
                                     (base.error != 0 ? errorText(base.error) : problem);
        return false;
    }
    detail::HeldFolder& folder = folder_;
    folder.parentFd = ::openat(base.folder.get(), base.name.c_str(),
                               O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.parentFd < 0) {
        problem = "cannot make a private folder in " + base.real + ": " + errorText(errno);
        return false;
    }
    std::string name;
    common::UniqueFd made = common::createUniqueFolder(folder.parentFd, setup.folderPrefix, name);
    const std::string pattern = base.real + (base.real == "/" ? "" : "/") + setup.folderPrefix;
    if (!made.valid()) {
        problem =
            errno == EEXIST
                ? "the private folder " + pattern + ".XXXXXX was replaced before it could be used"
                : "cannot make a private folder " + pattern + ".XXXXXX: " + errorText(errno);
        return false;
    }
    // The name is mkdtemp's form, which NAME_MAX bounds.
    std::memcpy(folder.name, name.c_str(), name.size() + 1);
    struct stat info {};
    ::fstat(made.get(), &info);
    folder.fd = made.release();
    folder.device = info.st_dev;
    folder.inode = info.st_ino;
    folderPath_ = pattern.substr(0, pattern.size() - setup.folderPrefix.size()) + name;
    topologyPath_ = folderPath_ + "/" + kTopology;
    const common::UniqueFd fd(
        ::openat(folder.fd, kTopology, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // Its mode whatever the umask: the simulator rewrites it on offline.
    const bool written = fd.valid() && ::fchmod(fd.get(), 0644) == 0 &&
                         common::writeAll(fd.get(), setup.topologyText);
    if (!written) {
        problem = "cannot write " + topologyPath_ + ": " + errorText(errno);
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

std::unique_ptr<SimulatedServer> SimulatedServer::prepare(const Setup& setup, std::string& problem,
                                                          bool* refused) {
    std::unique_ptr<SimulatedServer> server(new SimulatedServer);
    if (!server->findSimulator(setup, problem) ||
        !(setup.topologyFile.empty() ? server->makePrivateTopology(setup, problem)
                                     : server->useTopologyFile(setup.topologyFile, problem))) {
        if (refused != nullptr) {
            *refused = server->refused_;
        }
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
