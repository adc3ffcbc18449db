// SPDX-License-Identifier: Apache-2.0
#include "TopologyIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "FileLock.h"
#include "UniqueFd.h"
#include "WholeFiles.h"

namespace vxsim {
namespace {

// The file, in the machine's own byte order (it never leaves the machine):
// a header; the faults' texts, each ended by a line feed, padded to eight
// bytes; an open-addressing table of disk names; one entry per disk; one
// per path, each disk's together.
constexpr char kMagic[8] = {'V', 'X', 'S', 'I', 'M', 'I', 'D', 'X'};
constexpr uint64_t kFormat = 1;
constexpr time_t kSettledSeconds = 2;

struct Header {
    char magic[8];
    uint64_t format;
    FileVersion version;  // of the topology it describes
    uint64_t slotCount;   // a power of two, above the number of disks
    uint64_t diskCount;
    uint64_t pathCount;
    uint64_t faultBytes;
};

struct Slot {
    uint64_t hash;
    uint64_t disk;  // its entry's number plus one; 0 for a free slot
};

struct DiskEntry {
    uint64_t offset;  // of its line in the topology
    uint64_t length;
    uint64_t firstPath;
    uint64_t pathCount;
};

struct PathEntry {
    uint64_t offset;
    uint64_t length;
};

uint64_t nameHash(const std::string& name) {
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

uint64_t padded(uint64_t size) {
    return (size + 7) & ~uint64_t{7};
}

uint64_t slotsAt(const Header& header) {
    return sizeof(Header) + padded(header.faultBytes);
}
uint64_t disksAt(const Header& header) {
    return slotsAt(header) + header.slotCount * sizeof(Slot);
}
uint64_t pathsAt(const Header& header) {
    return disksAt(header) + header.diskCount * sizeof(DiskEntry);
}
uint64_t indexSize(const Header& header) {
    return pathsAt(header) + header.pathCount * sizeof(PathEntry);
}

bool readAt(int fd, void* out, uint64_t size, uint64_t offset) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += got;
        size -= static_cast<uint64_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The index beside the topology held, opened for reading under the side
// files' rules, and its header when it is one of this format whose parts
// fit the file.
int openIndex(const HeldTopology& held, Header& header) {
    const int fd = ::openat(held.folder.get(), (held.name + ".index").c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    const bool trusted = ::fstat(fd, &info) == 0 && trustedSideFile(held, info);
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // Each count is bounded by the size of a topology before any sum of
    // them is taken, so that no sum can overflow.
    const bool whole =
        trusted && readAt(fd, &header, sizeof header, 0) &&
        std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.format == kFormat &&
        header.faultBytes <= kMaxTopologyBytes && header.diskCount <= kMaxTopologyBytes &&
        header.pathCount <= kMaxTopologyBytes && header.slotCount <= 4 * kMaxTopologyBytes &&
        header.slotCount > header.diskCount && (header.slotCount & (header.slotCount - 1)) == 0 &&
        indexSize(header) == size;
    if (!whole) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The line at `offset` of the topology open at `fd`, of `version`.
bool lineAt(int fd, const FileVersion& version, uint64_t offset, uint64_t length,
            std::string& line) {
    if (offset > static_cast<uint64_t>(version.size) ||
        length > static_cast<uint64_t>(version.size) - offset) {
        return false;
    }
    line.assign(length, '\0');
    return readAt(fd, &line[0], length, offset);
}

// Adds the disk `name` and its paths to `topology` from the entry found
// for it, if the entry's line is that disk's. False when the files do not
// agree with the index.
bool addIndexedDisk(const std::string& path, int topologyFd, int indexFd, const Header& header,
                    const FileVersion& version, uint64_t diskNumber, const std::string& name,
                    Topology& topology, bool& matched) {
    DiskEntry entry{};
    std::string line;
    if (diskNumber >= header.diskCount ||
        !readAt(indexFd, &entry, sizeof entry, disksAt(header) + diskNumber * sizeof entry) ||
        !lineAt(topologyFd, version, entry.offset, entry.length, line)) {
        return false;
    }
    Topology alone;
    std::string problem;
    if (!addTopologyLine(path, line, entry.offset, alone, problem) || alone.disks.size() != 1) {
        return false;
    }
    matched = alone.disks[0].name == name;
    if (!matched || topology.find(name) != nullptr) {
        return true;
    }
    if (entry.firstPath > header.pathCount ||
        entry.pathCount > header.pathCount - entry.firstPath ||
        !addTopologyLine(path, line, entry.offset, topology, problem)) {
        return false;
    }
    for (uint64_t i = 0; i < entry.pathCount; ++i) {
        PathEntry pathEntry{};
        if (!readAt(indexFd, &pathEntry, sizeof pathEntry,
                    pathsAt(header) + (entry.firstPath + i) * sizeof pathEntry) ||
            !lineAt(topologyFd, version, pathEntry.offset, pathEntry.length, line) ||
            !addTopologyLine(path, line, pathEntry.offset, topology, problem)) {
            return false;
        }
    }
    return true;
}

// Finds `name` in the table of names and adds it, as addIndexedDisk does;
// a name the table lacks is no disk of the topology.
bool addNamedDisk(const std::string& path, int topologyFd, int indexFd, const Header& header,
                  const FileVersion& version, const std::string& name, Topology& topology) {
    const uint64_t hash = nameHash(name);
    for (uint64_t probe = 0; probe < header.slotCount; ++probe) {
        const uint64_t at = (hash + probe) & (header.slotCount - 1);
        Slot slot{};
        if (!readAt(indexFd, &slot, sizeof slot, slotsAt(header) + at * sizeof slot)) {
            return false;
        }
        if (slot.disk == 0) {
            return true;
        }
        bool matched = false;
        if (slot.hash == hash && !addIndexedDisk(path, topologyFd, indexFd, header, version,
                                                 slot.disk - 1, name, topology, matched)) {
            return false;
        }
        if (matched) {
            return true;
        }
    }
    return false;
}

bool readFaults(int indexFd, const Header& header, Topology& topology) {
    std::string texts(header.faultBytes, '\0');
    if (!readAt(indexFd, &texts[0], texts.size(), sizeof(Header))) {
        return false;
    }
    for (size_t start = 0; start < texts.size();) {
        const size_t end = texts.find('\n', start);
        if (end == std::string::npos) {
            return false;
        }
        topology.faults.push_back(texts.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// The index of `topology` as the bytes of its file.
std::string indexImage(const Topology& topology) {
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.format = kFormat;
    header.version = topology.version;
    std::string faults;
    for (const std::string& fault : topology.faults) {
        faults += fault + "\n";
    }
    header.faultBytes = faults.size();
    header.slotCount = 16;
    while (header.slotCount < 2 * topology.disks.size()) {
        header.slotCount *= 2;
    }
    std::vector<Slot> slots(header.slotCount, Slot{0, 0});
    std::vector<DiskEntry> disks;
    std::vector<PathEntry> paths;
    for (size_t i = 0; i < topology.disks.size(); ++i) {
        const Disk& disk = topology.disks[i];
        // A name given twice is the first disk of that name, as in a
        // whole read.
        if (topology.find(disk.name) != &disk) {
            continue;
        }
        disks.push_back({topology.lineOffsets[disk.lineIndex],
                         topology.lines[disk.lineIndex].size(), paths.size(), disk.paths.size()});
        for (const Path& p : disk.paths) {
            paths.push_back(
                {topology.lineOffsets[p.lineIndex], topology.lines[p.lineIndex].size()});
        }
        const uint64_t hash = nameHash(disk.name);
        uint64_t at = hash & (header.slotCount - 1);
        while (slots[at].disk != 0) {
            at = (at + 1) & (header.slotCount - 1);
        }
        slots[at] = Slot{hash, disks.size()};
    }
    header.diskCount = disks.size();
    header.pathCount = paths.size();
    std::string image(reinterpret_cast<const char*>(&header), sizeof header);
    image += faults;
    image.resize(slotsAt(header), '\0');
    image.append(reinterpret_cast<const char*>(slots.data()), slots.size() * sizeof(Slot));
    image.append(reinterpret_cast<const char*>(disks.data()), disks.size() * sizeof(DiskEntry));
    image.append(reinterpret_cast<const char*>(paths.data()), paths.size() * sizeof(PathEntry));
    return image;
}

bool currentIndexStands(const HeldTopology& held, const FileVersion& version) {
    Header header{};
    const common::UniqueFd index(openIndex(held, header));
    return index.get() >= 0 && header.version == version;
}

}  // namespace

bool loadIndexed(const HeldTopology& held, const std::vector<std::string>& names,
                 Topology& topology) {
    const std::string& path = held.real;
    const common::UniqueFd file(::openat(held.folder.get(), held.name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size <= static_cast<off_t>(kIndexedTopologyBytes) ||
        info.st_size > static_cast<off_t>(kMaxTopologyBytes)) {
        return false;
    }
    Header header{};
    const common::UniqueFd index(openIndex(held, header));
    const FileVersion version = versionOf(info);
    if (index.get() < 0 || !(header.version == version)) {
        return false;
    }
    Topology found;
    found.version = version;
    if (!readFaults(index.get(), header, found)) {
        return false;
    }
    for (const std::string& name : names) {
        if (!addNamedDisk(path, file.get(), index.get(), header, version, name, found)) {
            return false;
        }
    }
    // Changed in place while it was read: what was read may mix versions.
    struct stat after {};
    if (::fstat(file.get(), &after) != 0 || !(versionOf(after) == version)) {
        return false;
    }
    topology = std::move(found);
    return true;
}

namespace {

// Writes the index of `topology`, of `version`, under `lock`.
void writeIndex(const HeldTopology& held, const Topology& topology, const FileVersion& version) {
    Topology described = topology;
    described.version = version;
    const std::string image = indexImage(described);
    // One name for the file being written, which the lock keeps to one
    // writer: what a writer that was killed left there goes first. Another
    // user's file there, which a shared folder keeps, stops the write.
    const int folder = held.folder.get();
    const std::string fresh = held.name + ".index.new";
    ::unlinkat(folder, fresh.c_str(), 0);
    const int fd =
        ::openat(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const bool written = ::fchmod(fd, 0644) == 0 && common::writeAll(fd, image);
    ::close(fd);
    if (!written ||
        ::renameat(folder, fresh.c_str(), folder, (held.name + ".index").c_str()) != 0) {
        ::unlinkat(folder, fresh.c_str(), 0);
    }
}

bool worthIndexing(const HeldTopology& held, const FileVersion& version) {
    std::string problem;
    return version.size > static_cast<int64_t>(kIndexedTopologyBytes) &&
           !currentIndexStands(held, version) && mayChangeTopology(held, problem);
}

}  // namespace

void keepIndexCurrent(const HeldTopology& held, const Topology& topology) {
    const FileVersion& version = topology.version;
    if (std::time(nullptr) - version.modifiedSeconds < kSettledSeconds ||
        !worthIndexing(held, version)) {
        return;
    }
    const FileLock lock(held);
    if (lock.held()) {
        writeIndex(held, topology, version);
    }
}

void indexOwnRewrite(const HeldTopology& held, const Topology& topology, const FileVersion& written,
                     const FileLock& lock) {
    if (!lock.held() || !worthIndexing(held, written)) {
        return;
    }
    // Where each line stands in the file as it was written: every line,
    // then its line feed.
    Topology rewritten = topology;
    size_t offset = 0;
    for (size_t i = 0; i < rewritten.lines.size(); ++i) {
        rewritten.lineOffsets[i] = offset;
        offset += rewritten.lines[i].size() + 1;
    }
    writeIndex(held, rewritten, written);
}

}  // namespace vxsim
