// SPDX-License-Identifier: Apache-2.0
#include "Formats.h"

#include <algorithm>
#include <cctype>

namespace vxsim {
namespace {

// Left-aligned in `width` columns; a longer text overflows with one blank
// behind it, as the volume manager does with long names.
std::string column(const std::string& text, size_t width) {
    return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The longest keys, such as "devicetag:", take 10 characters, so 11 columns leave one blank and
// the values line up.
std::string key(const std::string& name) {
    return column(name + ":", 11);
}

// A prefix test, so a status with more words behind it, such as "online shared", counts as online.
bool isOnline(const Disk& disk) {
    return disk.status.compare(0, 6, "online") == 0;
}

}  // namespace

std::string diskListing(const Topology& topology) {
    std::string out = column("DEVICE", 13) + column("TYPE", 16) + column("DISK", 13) +
                      column("GROUP", 13) + "STATUS\n";
    for (const Disk& d : topology.disks) {
        out += column(d.name, 13) + column(d.type, 16) + column(d.diskName, 13) +
               column(d.group, 13) + d.status + "\n";
    }
    return out;
}

// The disk's identifier `key`, or `otherwise` where the topology gives none.
std::string idOf(const Disk& d, const char* key, const std::string& otherwise) {
    const auto found = d.ids.find(key);
    return found != d.ids.end() ? found->second : otherwise;
}

// Builds the whole report from the disk's name, type, status, ids and paths; sizes, offsets and
// times are constants, the same for every disk. Several of those constants depend on one another,
// so change them together.
std::string diskDetails(const Disk& d) {
    const std::string block = "/dev/vx/dmp/" + d.name + "s3";
    const std::string raw = "/dev/vx/rdmp/" + d.name + "s3";
    // For "auto:cdsdisk" the type line shows "auto" and the format is "cdsdisk". Without a colon
    // find gives npos, npos + 1 is 0, and both show the whole type.
    const std::string format = d.type.substr(d.type.find(':') + 1);
    std::string out;
    out += key("Device") + d.name + "\n";
    out += key("devicetag") + d.name + "\n";
    out += key("type") + d.type.substr(0, d.type.find(':')) + "\n";
    const std::string host = idOf(d, "hostid", "simhost");
    out += key("hostid") + host + "\n";
    // A disk's id names the host that initialised it, which may be another
    // than the one that has its group imported now.
    out += key("disk") + "name=" + (d.diskName == "-" ? "" : d.diskName) + " id=1765000000.12." +
           idOf(d, "inithost", host) + "\n";
    // A group of "-" becomes an empty name here. With hostid b and inithost a, the disk id ends in
    // a and the group id in b.
    out += key("group") + "name=" + (d.group == "-" ? "" : d.group) + " id=1765000000.10." + host +
           "\n";
    out += key("info") + "format=" + format + ",privoffset=256,pubslice=3,privslice=3\n";
    out += key("flags") +
           (isOnline(d) ? "online ready private autoconfig autoimport imported"
                        : "private autoconfig") +
           "\n";
    out += key("pubpaths") + "block=" + block + " char=" + raw + "\n";
    out += key("privpaths") + "block=" + block + " char=" + raw + "\n";
    out += key("guid") + idOf(d, "guid", "{6a0e8c2e-1dd2-11b2-9b6c-00144f7c3a1e}") + "\n";
    // Falls back in steps: a given udid, else one built from the serial, else one built from the
    // device name. The guid above, by contrast, is one constant shared by disks that give none.
    out += key("udid") + idOf(d, "udid", "SIMARRAY%5FLUN%5F" + idOf(d, "serial", d.name)) + "\n";
    out += key("site") + "-\n";
    out += key("version") + "3.1\n";
    out += key("iosize") + "min=512 (bytes) max=1024 (blocks)\n";
    // Follows the private region below: its offset 256 plus its length 65536 is 65792.
    out += key("public") + "slice=3 offset=65792 len=20905984 disk_offset=0\n";
    out += key("private") + "slice=3 offset=256 len=65536 disk_offset=0\n";
    out += key("update") + "time=1765000000 seqno=0.5\n";
    out += key("ssb") + "actual_seqno=0.0\n";
    out += key("headers") + "0 240\n";
    out += key("configs") + "count=1 len=51360\n";
    out += key("logs") + "count=1 len=4096\n";
    out += "Defined regions:\n";
    // The two config pieces measure 192 and 51168, together the 51360 of the configs line, and the
    // second's offset 000192 continues the first. The log's 4096 is the len of the logs line.
    out += " config   priv 000048-000239[000192]: copy=01 offset=000000 enabled\n";
    out += " config   priv 000256-051423[051168]: copy=01 offset=000192 enabled\n";
    out += " log      priv 051424-055519[004096]: copy=01 offset=000000 enabled\n";
    out += " lockrgn  priv 055520-055663[000144]: part=00 offset=000000\n";
    out += "Multipathing information:\n";
    out += column("numpaths:", 12) + std::to_string(d.paths.size()) + "\n";
    for (const Path& p : d.paths) {
        // Cuts the bracketed mark: "ENABLED(A)" becomes "enabled". A state without a bracket is
        // kept whole.
        const std::string state = lower(p.state.substr(0, p.state.find_first_of("([")));
        out +=
            column(p.name, 16) + column("state=" + state, 16) + "type=" + lower(p.pathType) + "\n";
    }
    return out;
}

std::string subpathListing(const Disk& d) {
    std::string out = column("NAME", 13) + column("STATE[A]", 11) + column("PATH-TYPE[M]", 13) +
                      column("CTLR-NAME", 11) + column("ENCLR-TYPE", 13) +
                      column("ENCLR-NAME", 14) + "ATTRS\n";
    out += std::string(80, '=') + "\n";
    for (const Path& p : d.paths) {
        out += column(p.name, 13) + column(p.state, 11) + column(p.pathType, 13) +
               column(p.controller, 11) + column(p.enclosureType, 13) +
               column(p.enclosureName, 14) + "-\n";
    }
    return out;
}

// Paths come grouped by disk, with DMPNODENAME tying each line to its disk.
std::string allSubpathsListing(const Topology& topology) {
    std::string out = column("NAME", 13) + column("STATE[A]", 11) + column("PATH-TYPE[M]", 13) +
                      column("DMPNODENAME", 13) + column("ENCLR-NAME", 13) + column("CTLR", 7) +
                      "ATTRS\n";
    out += std::string(80, '=') + "\n";
    for (const Disk& d : topology.disks) {
        for (const Path& p : d.paths) {
            out += column(p.name, 13) + column(p.state, 11) + column(p.pathType, 13) +
                   column(d.name, 13) + column(p.enclosureName, 13) + column(p.controller, 10) +
                   "-\n";
        }
    }
    return out;
}

std::string garbageOutput() {
    // The literal is split after \x7f because a hex escape runs on and would swallow the E.
    std::string out =
        "\x7f"
        "ELF\x01\x02\xff\xfe junk\r\n";
    out += "numpaths: many\n";
    out += "pubpaths: no-key-here\n";
    out += "online online DEVICE online\n";
    out += "====\n";
    // The explicit length of 22 keeps the NUL and what follows; from a plain literal the string
    // would end at "before".
    out += std::string("before\0after online 3\n", 22);
    out += std::string(5000, 'x') + "\n";
    return out;
}

}  // namespace vxsim
