// SPDX-License-Identifier: Apache-2.0
// The simulated server: its disks, their status and their paths, read from a
// topology file. Lines, with every field percent-encoded:
//   disk NAME TYPE DISK GROUP STATUS...   (STATUS is the rest of the line)
//   path DMPNODE NAME [STATE [PATH-TYPE [CTLR [ENCLR-TYPE [ENCLR-NAME]]]]]
//   fault SELECTOR ACTION...              (see Faults.h)
// Blank lines and lines starting with '#' are kept as they are.
#ifndef VXSIM_TOPOLOGY_H
#define VXSIM_TOPOLOGY_H

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxsim {

// The largest topology read, far beyond any real server's: a file of any
// size must not take the memory of every command that reads it.
constexpr size_t kMaxTopologyBytes = size_t{64} * 1024 * 1024;

struct Path {
    std::string name;
    size_t lineIndex = 0;  // where the path's line stands in the file
    std::string state = "ENABLED(A)";
    std::string pathType = "PRIMARY";
    std::string controller = "c0";
    std::string enclosureType = "SIMARRAY";
    std::string enclosureName = "sim0";
};

struct Disk {
    std::string name;
    std::string type = "auto:cdsdisk";
    std::string diskName = "-";
    std::string group = "-";
    std::string status = "online";
    // What the volume manager says of the disk beside its status, given as
    // KEY=VALUE words at the end of its line: hostid, inithost, guid, udid,
    // serial.
    std::map<std::string, std::string> ids;
    std::vector<Path> paths;
    size_t lineIndex = 0;  // where the disk's line stands in the file
};

// What tells one version of a topology file from another: its identity
// and size, and the times of its last changes.
struct FileVersion {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    bool operator==(const FileVersion& other) const;
};

struct Topology {
    std::vector<std::string> lines;   // the file as read, for rewriting
    std::vector<size_t> lineOffsets;  // where each line starts in the file
    FileVersion version;              // of the file as it was read
    std::vector<Disk> disks;
    std::vector<std::string> faults;                // the text behind each "fault"
    std::unordered_map<std::string, size_t> index;  // disk name -> position in `disks`

    const Disk* find(const std::string& name) const;
    Disk* find(const std::string& name);
};

struct HeldTopology;

// Reads the topology held (no link is followed). On failure returns false
// and sets `problem`.
bool loadTopology(const HeldTopology& held, Topology& topology, std::string& problem);

// Adds one line of the file at `path`, found at `offset`, to `topology`
// (which keeps it); false, with `problem`, for a line no form allows.
bool addTopologyLine(const std::string& path, const std::string& line, size_t offset,
                     Topology& topology, std::string& problem);

// The version of a file, from its status.
FileVersion versionOf(const struct stat& info);

// Input quoted in a message, cut short where it is long.
std::string quotedInput(const std::string& text);

// The file line that describes `disk`.
std::string diskLine(const Disk& disk);

// Whether the caller may change the server held: its right to write the
// file itself. Replacing it by rename would need only the folder's. False,
// with `problem`, when it may not.
bool mayChangeTopology(const HeldTopology& held, std::string& problem);

// Replaces the topology held atomically with `topology`'s lines: readers
// see the old file or the new one, never a mix, even if the writer dies
// half-way. The file keeps its mode and, for root, its owners. Refused when
// the caller may not write the file itself; a failed write removes its
// temporary file. `written` receives the version of the new file.
bool saveTopology(const HeldTopology& held, const Topology& topology, FileVersion& written,
                  std::string& problem);

}  // namespace vxsim

#endif
