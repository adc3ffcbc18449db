/*
 * Sets up the environment so that commands looked up on PATH find the simulated volume manager
 * first. start() checks its two programs, settles on a topology and then sets PATH and
 * VXSIM_TOPOLOGY, so it has to run before anything that relies on them. A private copy is cleared
 * away by the destructor on a normal end, or by a signal handler working from the global
 * `privateFiles`. `privateDir_` stays empty for a topology the user named, which keeps the
 * destructor away from it.
 */
#include "Simulation.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace probe {
namespace {

// What a signal handler removes: the private folder and the files the
// simulator keeps beside its topology, as fixed text, since a handler may
// not allocate.
struct PrivateFiles {
    char dir[PATH_MAX] = "";
    // The extra 16 hold "/topology" (9), the longest suffix ".calls" (6) and the ending NUL.
    char files[3][PATH_MAX + 16] = {"", "", ""};
};
PrivateFiles privateFiles;

void removePrivateFiles(int signal) {
    for (const char* file : privateFiles.files) {
        if (file[0] != '\0') {
            unlink(file);
        }
    }
    // Comes after the files, since rmdir removes only an empty folder.
    if (privateFiles.dir[0] != '\0') {
        rmdir(privateFiles.dir);
    }
    ::signal(signal, SIG_DFL);
    // With the default action restored the process ends by the signal itself, which its parent can
    // see. The signal is blocked while its handler runs, so it takes effect on return.
    raise(signal);
}

void removeOnSignals(const std::string& dir, const std::string& topology) {
    // The names are stored before the handlers are installed, so a signal cannot find them half
    // written.
    std::snprintf(privateFiles.dir, sizeof privateFiles.dir, "%s", dir.c_str());
    const char* suffixes[] = {"", ".lock", ".calls"};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(privateFiles.files[i], sizeof privateFiles.files[i], "%s%s", topology.c_str(),
                      suffixes[i]);
    }
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removePrivateFiles;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // An empty source inserts no characters, which sets failbit on `out`, so it counts as a failed
    // copy.
    out << in.rdbuf();
    return in.good() && out.good();
}

void removeDirectory(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        // Names are collected first so that the folder does not change while readdir walks it. A
        // subfolder would resist unlink and make the final rmdir fail.
        std::vector<std::string> names;
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(dir + "/" + name);
            }
        }
        closedir(d);
        for (const std::string& name : names) {
            unlink(name.c_str());
        }
    }
    rmdir(dir.c_str());
}

bool readableFile(const std::string& path, std::string& problem) {
    struct stat info {};
    // The test stops at the first call that fails, so errno belongs to that call.
    if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0) {
        problem = "cannot read topology " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "cannot read topology " + path + ": not a regular file";
        return false;
    }
    return true;
}

}  // namespace

bool Simulation::start(const std::string& simDir, const std::string& example,
                       const std::string& topology, std::string& problem) {
    if (access((simDir + "/vxdisk").c_str(), X_OK) != 0 ||
        access((simDir + "/vxdmpadm").c_str(), X_OK) != 0) {
        problem = "the simulated volume manager is not installed at " + simDir +
                  " (cmake --install BUILD --component simulator)";
        return false;
    }
    if (!topology.empty()) {
        if (!readableFile(topology, problem)) {
            return false;
        }
        topologyPath_ = topology;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mpio-probe.XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs a writable copy ending in NUL.
        std::vector<char> dirTemplate(pattern.begin(), pattern.end());
        dirTemplate.push_back('\0');
        if (mkdtemp(dirTemplate.data()) == nullptr) {
            problem = "cannot make a private folder " + pattern + ": " + std::strerror(errno);
            return false;
        }
        // Set before the copy is tried, so that a copy that fails halfway is cleared away too.
        privateDir_ = dirTemplate.data();
        topologyPath_ = privateDir_ + "/topology";
        removeOnSignals(privateDir_, topologyPath_);
        if (!copyFile(example, topologyPath_)) {
            problem = "cannot copy the example topology " + example;
            return false;
        }
    }
    const char* path = std::getenv("PATH");
    // With /opt/sim and /usr/bin:/bin this gives /opt/sim:/usr/bin:/bin, so a real vxdisk further
    // along is not reached.
    const std::string searchPath = simDir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    setenv("PATH", searchPath.c_str(), 1);
    setenv("VXSIM_TOPOLOGY", topologyPath_.c_str(), 1);
    return true;
}

Simulation::~Simulation() {
    if (!privateDir_.empty()) {
        removeDirectory(privateDir_);
    }
}

}  // namespace probe
