// SPDX-License-Identifier: Apache-2.0
#include "SimulatedCommands.h"

#include "FileLock.h"
#include "Formats.h"
#include "SideFiles.h"
#include "TopologyIndex.h"

namespace vxsim {
namespace {

// Turns the words of a vxdisk or vxdmpadm call into a CommandResult holding exit status, output
// and error text. Queries look disks up in the topology the caller has already read. The offline
// and online forms go through setStatus, which checks the right to write, takes the lock, reads
// the file afresh, changes the named disks in memory and saves them all in one rewrite.
constexpr int kUsageError = 1;
constexpr int kNotFound = 11;

CommandResult failure(int status, const std::string& text) {
    return CommandResult{status, "", text + "\n"};
}

CommandResult unknownDisk(const std::string& name) {
    return failure(kNotFound,
                   "VxVM vxdisk ERROR V-5-1-537 Device " + name + ": Not in the configuration");
}

// An exit status of 0 means `topology` is filled; after a failure it may hold the lines read
// before the bad one.
CommandResult loadOrFail(const std::string& program, const HeldTopology& held, Topology& topology) {
    std::string problem;
    if (!loadTopology(held, topology, problem)) {
        return failure(kUsageError, "VxVM " + program + " ERROR V-5-1-0 " + problem);
    }
    return CommandResult{};
}

CommandResult setStatus(const HeldTopology& held, const std::vector<std::string>& names,
                        const std::string& status) {
    std::string problem;
    // Refused before anything is created beside a topology the caller may
    // not change.
    if (!mayChangeTopology(held, problem)) {
        return failure(kUsageError, "VxVM vxdisk ERROR V-5-1-0 " + problem);
    }
    // Taken before the file is read, so that a change saved by another holder of the lock between
    // read and save is not overwritten.
    const FileLock lock(held);
    if (!lock.held()) {
        return failure(kUsageError, "VxVM vxdisk ERROR V-5-1-0 " + lock.problem());
    }
    Topology topology;
    CommandResult loaded = loadOrFail("vxdisk", held, topology);
    if (loaded.exitStatus != 0) {
        return loaded;
    }
    // An unknown name returns before the save, so either every named disk changes or none does; a
    // name given twice just gets the same status again.
    for (const std::string& name : names) {
        Disk* disk = topology.find(name);
        if (disk == nullptr) {
            return unknownDisk(name);
        }
        disk->status = status;
        // Replaces this disk's line only; the others go back as read. The new word takes the place
        // of the whole old status, while the disk's ids are written out again.
        topology.lines[disk->lineIndex] = diskLine(*disk);
    }
    // Stays all zeros if the saved file cannot be examined; a size of 0 then keeps indexOwnRewrite
    // from writing an index.
    FileVersion written;
    if (!saveTopology(held, topology, written, problem)) {
        return failure(kUsageError, "VxVM vxdisk ERROR V-5-1-0 " + problem);
    }
    // The next query of a large server reads through the index at once.
    indexOwnRewrite(held, topology, written, lock);
    return CommandResult{};
}

}  // namespace

CommandResult runVxdisk(const HeldTopology& held, const Topology& topology,
                        const std::vector<std::string>& args) {
    const std::string usage =
        "VxVM vxdisk ERROR V-5-1-5150 Usage: vxdisk list [disk ...] | vxdisk offline disk ... | "
        "vxdisk online disk ...";
    if (args.empty()) {
        return failure(kUsageError, usage);
    }
    const std::vector<std::string> names(args.begin() + 1, args.end());
    if (args[0] == "list") {
        CommandResult result;
        if (names.empty()) {
            result.out = diskListing(topology);
            return result;
        }
        for (const std::string& name : names) {
            const Disk* disk = topology.find(name);
            if (disk == nullptr) {
                return unknownDisk(name);
            }
            result.out += (result.out.empty() ? "" : "\n") + diskDetails(*disk);
        }
        return result;
    }
    if ((args[0] == "offline" || args[0] == "online") && !names.empty()) {
        return setStatus(held, names, args[0]);
    }
    return failure(kUsageError, usage);
}

CommandResult runVxdmpadm(const Topology& topology, const std::vector<std::string>& args) {
    const std::string usage =
        "VxVM vxdmpadm ERROR V-5-1-5150 Usage: vxdmpadm getsubpaths [dmpnodename=name]";
    if (args.empty() || args[0] != "getsubpaths" || args.size() > 2) {
        return failure(kUsageError, usage);
    }
    CommandResult result;
    if (args.size() == 1) {
        result.out = allSubpathsListing(topology);
        return result;
    }
    const std::string prefix = "dmpnodename=";
    // An argument shorter than the prefix compares unequal and gets the usage text. For
    // dmpnodename=sda the 12 characters of the prefix are cut off and sda is looked up.
    if (args[1].compare(0, prefix.size(), prefix) != 0) {
        return failure(kUsageError, usage);
    }
    const std::string name = args[1].substr(prefix.size());
    const Disk* disk = topology.find(name);
    if (disk == nullptr) {
        return failure(kNotFound, "VxVM vxdmpadm ERROR V-5-1-10910 dmpnodename " + name +
                                      " is not a valid dmpnode name");
    }
    result.out = subpathListing(*disk);
    return result;
}

}  // namespace vxsim
