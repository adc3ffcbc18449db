// SPDX-License-Identifier: Apache-2.0
#include "Topology.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "PercentCoding.h"
#include "WholeFiles.h"

namespace vxsim {
namespace {

// Blank- and tab-separated words; large topologies are read on every
// invocation, so this avoids stream machinery.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            out.emplace_back(line, start, i - start);
        }
    }
    return out;
}

void assignIfPresent(const std::vector<std::string>& w, size_t index, std::string& field) {
    if (index < w.size()) {
        field = percentDecode(w[index]);
    }
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Reads the topology's last line into the disks, paths and faults.
bool readLine(const std::string& path, Topology& topology, std::string& problem) {
    const std::string& line = topology.lines.back();
    const size_t lineIndex = topology.lines.size() - 1;
    const std::vector<std::string> w = words(line);
    if (w.empty() || w[0][0] == '#') {
        return true;
    }
    if (w[0] == "disk" && w.size() >= 2) {
        Disk disk;
        disk.name = percentDecode(w[1]);
        assignIfPresent(w, 2, disk.type);
        assignIfPresent(w, 3, disk.diskName);
        assignIfPresent(w, 4, disk.group);
        if (w.size() > 5) {
            disk.status.clear();
            for (size_t i = 5; i < w.size(); ++i) {
                disk.status += (i > 5 ? " " : "") + percentDecode(w[i]);
            }
        }
        disk.lineIndex = lineIndex;
        topology.index.emplace(disk.name, topology.disks.size());
        topology.disks.push_back(std::move(disk));
        return true;
    }
    if (w[0] == "path" && w.size() >= 3) {
        // Paths follow their disk as a rule: the last disk is asked first.
        const std::string owner = percentDecode(w[1]);
        Disk* disk = !topology.disks.empty() && topology.disks.back().name == owner
                         ? &topology.disks.back()
                         : topology.find(owner);
        if (disk == nullptr) {
            problem = "topology file " + path + ": path for unknown disk: " + quotedInput(line);
            return false;
        }
        Path p;
        p.name = percentDecode(w[2]);
        p.lineIndex = lineIndex;
        assignIfPresent(w, 3, p.state);
        assignIfPresent(w, 4, p.pathType);
        assignIfPresent(w, 5, p.controller);
        assignIfPresent(w, 6, p.enclosureType);
        assignIfPresent(w, 7, p.enclosureName);
        disk->paths.push_back(std::move(p));
        return true;
    }
    if (w[0] == "fault") {
        static const std::string keyword = "fault";
        topology.faults.push_back(line.substr(line.find(keyword) + keyword.size()));
        return true;
    }
    problem = "topology file " + path + ": cannot read line: " + quotedInput(line);
    return false;
}
}  // namespace

bool FileVersion::operator==(const FileVersion& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds &&
           changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
}

FileVersion versionOf(const struct stat& info) {
    FileVersion version;
    version.device = info.st_dev;
    version.inode = info.st_ino;
    version.size = info.st_size;
    version.modifiedSeconds = info.st_mtim.tv_sec;
    version.modifiedNanoseconds = info.st_mtim.tv_nsec;
    version.changedSeconds = info.st_ctim.tv_sec;
    version.changedNanoseconds = info.st_ctim.tv_nsec;
    return version;
}

bool addTopologyLine(const std::string& path, const std::string& line, size_t offset,
                     Topology& topology, std::string& problem) {
    topology.lines.push_back(line);
    topology.lineOffsets.push_back(offset);
    return readLine(path, topology, problem);
}

const Disk* Topology::find(const std::string& name) const {
    const auto found = index.find(name);
    return found == index.end() ? nullptr : &disks[found->second];
}

Disk* Topology::find(const std::string& name) {
    return const_cast<Disk*>(static_cast<const Topology&>(*this).find(name));
}

std::string quotedInput(const std::string& text) {
    constexpr size_t kShown = 120;
    return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

bool loadTopology(const std::string& path, Topology& topology, std::string& problem) {
    // The real file, never through a link: the caller resolved it (see
    // SideFiles.h); O_NONBLOCK so that a FIFO does not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot read topology file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    std::string text;
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!read) {
        ::close(fd);
        problem = "cannot read topology file " + path + ": not a regular file";
        return false;
    }
    if (info.st_size > static_cast<off_t>(kMaxTopologyBytes)) {
        ::close(fd);
        problem = "cannot read topology file " + path + ": it holds " +
                  std::to_string(info.st_size) + " bytes, more than the " +
                  std::to_string(kMaxTopologyBytes) + " a topology may hold";
        return false;
    }
    read = common::readAll(fd, text, kMaxTopologyBytes + 1);
    const int error = errno;
    ::close(fd);
    if (!read) {
        problem = "cannot read topology file " + path + ": " + std::strerror(error);
        return false;
    }
    if (text.size() > kMaxTopologyBytes) {
        problem = "cannot read topology file " + path + ": it grew past the " +
                  std::to_string(kMaxTopologyBytes) + " bytes a topology may hold";
        return false;
    }
    // The version from before the read: a change while it reads makes the
    // file's version differ from this one.
    topology.version = versionOf(info);
    // Room for as many disks as lines of a usual length, so that large
    // servers are not rehashed and copied as they are read.
    topology.index.reserve(text.size() / 128);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        topology.lines.emplace_back(text, start, end - start);
        topology.lineOffsets.push_back(start);
        start = end + 1;
        if (!readLine(path, topology, problem)) {
            return false;
        }
    }
    return true;
}

std::string diskLine(const Disk& disk) {
    std::string line = "disk " + percentEncode(disk.name) + " " + percentEncode(disk.type) + " " +
                       percentEncode(disk.diskName) + " " + percentEncode(disk.group);
    std::istringstream status(disk.status);
    std::string word;
    while (status >> word) {
        line += " " + percentEncode(word);
    }
    return line;
}

bool mayChangeTopology(const std::string& path, std::string& problem) {
    if (::access(path.c_str(), W_OK) == 0) {
        return true;
    }
    problem = "permission denied: cannot change " + path + ": " + std::strerror(errno);
    return false;
}

bool saveTopology(const std::string& path, const Topology& topology, std::string& problem) {
    std::string text;
    for (const std::string& line : topology.lines) {
        text += line + "\n";
    }
    if (!mayChangeTopology(path, problem)) {
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        problem = "cannot change " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "cannot change " + path + ": not a regular file";
        return false;
    }
    // A name nobody can guess, created only if nothing stands there: a link
    // planted beside the topology makes the create fail, never a write
    // through it.
    std::string temporary = path + ".new.XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // The new file is the old one's in all but its lines: mode and owners.
    bool written = ::fchmod(fd, info.st_mode & 07777) == 0;
    if (written && ::geteuid() == 0) {
        written = ::fchown(fd, info.st_uid, info.st_gid) == 0;
    }
    written = written && common::writeAll(fd, text) && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        problem = "cannot replace " + path + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace vxsim
