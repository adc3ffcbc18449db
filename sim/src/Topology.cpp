// SPDX-License-Identifier: Apache-2.0
#include "Topology.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "FolderEntries.h"
#include "PercentCoding.h"
#include "SideFiles.h"
#include "UniqueFd.h"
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
        // Blanks at the end of a line leave i at start, so no word is ever empty and readLine may
        // look at w[0][0].
        if (i > start) {
            out.emplace_back(line, start, i - start);
        }
    }
    return out;
}

// A field the line leaves out keeps its default: path sda sdb gives a path whose state is
// ENABLED(A).
void assignIfPresent(const std::vector<std::string>& w, size_t index, std::string& field) {
    if (index < w.size()) {
        field = percentDecode(w[index]);
    }
}

// Reads the topology's last line into the disks, paths and faults.
bool readLine(const std::string& path, Topology& topology, std::string& problem) {
    // The caller must have added the line already; its position becomes the lineIndex through
    // which a disk or path finds its text again.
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
                // Decoded before the search for '=', because diskLine encodes an id as one word,
                // its '=' included.
                const std::string word = percentDecode(w[i]);
                const size_t equals = word.find('=');
                const std::string key = word.substr(0, equals);
                // Only these five keys become ids; other words join the status. The words online
                // guid=7 x=1 give the id guid with value 7 and the status online x=1.
                if (equals != std::string::npos &&
                    (key == "hostid" || key == "inithost" || key == "guid" || key == "udid" ||
                     key == "serial")) {
                    disk.ids[key] = word.substr(equals + 1);
                    continue;
                }
                disk.status += (disk.status.empty() ? "" : " ") + word;
            }
            // A line with ids but no status word counts as online.
            if (disk.status.empty()) {
                disk.status = "online";
            }
        }
        disk.lineIndex = lineIndex;
        // emplace keeps the first entry for a name, so find returns the first of two disks with
        // the same name, though both stand in `disks`. The position is taken before the push, when
        // size() is the new disk's index.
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
        // Keeps the text raw, with the blank after the keyword and without decoding; whoever reads
        // the faults has to split and decode them.
        topology.faults.push_back(line.substr(line.find(keyword) + keyword.size()));
        return true;
    }
    problem = "topology file " + path + ": cannot read line: " + quotedInput(line);
    return false;
}
}  // namespace

bool FileVersion::operator==(const FileVersion& other) const {
    // The change time is compared as well because a program can set the modification time back; an
    // edit that keeps the size would then go unnoticed.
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
    // Added first since readLine works on the last line; lines and lineOffsets grow together, so
    // one lineIndex serves both.
    topology.lines.push_back(line);
    topology.lineOffsets.push_back(offset);
    return readLine(path, topology, problem);
}

const Disk* Topology::find(const std::string& name) const {
    const auto found = index.find(name);
    // The pointer leads into the `disks` vector and is good only until another disk is added.
    return found == index.end() ? nullptr : &disks[found->second];
}

Disk* Topology::find(const std::string& name) {
    return const_cast<Disk*>(static_cast<const Topology&>(*this).find(name));
}

std::string quotedInput(const std::string& text) {
    constexpr size_t kShown = 120;
    return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

bool loadTopology(const HeldTopology& held, Topology& topology, std::string& problem) {
    const std::string& path = held.real;
    // Never through a link; O_NONBLOCK so that a FIFO does not wait for a
    // writer.
    const common::UniqueFd fd(::openat(held.folder.get(), held.name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        problem = "cannot read topology file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "cannot read topology file " + path + ": not a regular file";
        return false;
    }
    if (info.st_size > static_cast<off_t>(kMaxTopologyBytes)) {
        problem = "cannot read topology file " + path + ": it holds " +
                  std::to_string(info.st_size) + " bytes, more than the " +
                  std::to_string(kMaxTopologyBytes) + " a topology may hold";
        return false;
    }
    // Reads up to one byte over the maximum, so that a file that grew after fstat is seen as too
    // large below instead of being cut short unnoticed.
    if (!common::readAll(fd.get(), text, kMaxTopologyBytes + 1)) {
        problem = "cannot read topology file " + path + ": " + std::strerror(errno);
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
    // For the text a, line feed, b, line feed, the lines start at 0 and 2 and no empty third line
    // appears; a last line without a line feed is taken up to the end of the text.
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

// The counterpart of readLine: fields left at their defaults are written out too, and the ids
// follow the status in key order, so a rewritten line may differ in form from the one read.
std::string diskLine(const Disk& disk) {
    std::string line = "disk " + percentEncode(disk.name) + " " + percentEncode(disk.type) + " " +
                       percentEncode(disk.diskName) + " " + percentEncode(disk.group);
    std::istringstream status(disk.status);
    std::string word;
    while (status >> word) {
        line += " " + percentEncode(word);
    }
    for (const auto& id : disk.ids) {
        line += " " + percentEncode(id.first + "=" + id.second);
    }
    return line;
}

bool mayChangeTopology(const HeldTopology& held, std::string& problem) {
    if (::faccessat(held.folder.get(), held.name.c_str(), W_OK, 0) == 0) {
        return true;
    }
    problem = "permission denied: cannot change " + held.real + ": " + std::strerror(errno);
    return false;
}

// Builds the whole text, writes it to a new file in the same folder, flushes it and renames it
// over the old one. The rename replaces whatever stands there, so the caller holds the lock from
// its read up to this call, as setStatus does, to keep another writer's change.
bool saveTopology(const HeldTopology& held, const Topology& topology, FileVersion& written,
                  std::string& problem) {
    const std::string& path = held.real;
    const int folder = held.folder.get();
    std::string text;
    for (const std::string& line : topology.lines) {
        // Each line gets a line feed, even a last one that had none; indexOwnRewrite counts on
        // this when it works out offsets as length plus one.
        text += line + "\n";
    }
    if (!mayChangeTopology(held, problem)) {
        return false;
    }
    struct stat info {};
    if (::fstatat(folder, held.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        problem = "cannot change " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = "cannot change " + path + ": not a regular file";
        return false;
    }
    // Made beside the old one in its folder, only where nothing stands: a
    // link planted there makes the create fail, never a write through it.
    std::string temporary;
    common::UniqueFd fd =
        common::createUniqueFile(folder, held.name + ".new", info.st_mode & 07777, temporary);
    if (!fd.valid()) {
        problem = "cannot write " + path + ".new.XXXXXX: " + std::strerror(errno);
        return false;
    }
    // The new file is the old one's in all but its lines: mode and owners.
    bool ok = ::geteuid() != 0 || ::fchown(fd.get(), info.st_uid, info.st_gid) == 0;
    // Flushed before the rename, or a crash could leave the topology's name on a file whose
    // content never reached the disk.
    ok = ok && common::writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
    // Kept because closing the descriptor may change errno.
    const int savedErrno = errno;
    fd.reset();
    // If the write failed, the rename is not tried and savedErrno tells why; if the rename failed,
    // errno does.
    if (!ok || ::renameat(folder, temporary.c_str(), folder, held.name.c_str()) != 0) {
        problem = "cannot replace " + path + ": " + std::strerror(ok ? errno : savedErrno);
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    // Flushing the folder makes the rename itself outlast a crash. The new file already stands by
    // now, so a failure here is not reported.
    const common::UniqueFd self(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (self.valid()) {
        ::fsync(self.get());
    }
    struct stat now {};
    // If this fails the save still counts, and `written` stays as the caller passed it.
    if (::fstatat(folder, held.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
        written = versionOf(now);
    }
    return true;
}

}  // namespace vxsim
