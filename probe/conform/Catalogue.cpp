// SPDX-License-Identifier: Apache-2.0
#include "Catalogue.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "VeritasDMP.h"

namespace probe {
namespace {

// The simulator's disks the cases of failures name (conform.topology):
// the first multipath device in the listing, and the second.
constexpr char kFirstDisk[] = "cf_mp2";
// The fault strings in the table at the end and in longFault spell these disk names out again, as
// errorTextOnFailure does with its device paths, so a renamed disk has to be changed in all of
// them.
constexpr char kSecondDisk[] = "cf_mp5";
// Taken offline by offlineTakes in a simulated run; with live settings that case uses the device
// of allowOffline instead.
constexpr char kOfflineDisk[] = "cf_mp3";
// Written on standard error by the failing command of a fault.
constexpr char kMarker[] = "conform-fault-marker";

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// For the messages of a verdict: {0, 1, 2} becomes "0, 1, 2", and an empty list becomes "none" so
// that the sentence around it still reads.
std::string numbers(const std::vector<long>& values) {
    std::string text;
    for (const long value : values) {
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    }
    return text.empty() ? "none" : text;
}

// Accepts ASCII from the blank to the tilde. The cast makes the comparison the same whether char
// is signed or not, so bytes from 0x80 up are refused everywhere. An empty text passes, which is
// why vendorStable tests for that separately.
bool printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F;
    });
}

// The entries 0 to `count` - 1.
std::vector<long> firstEntries(long count) {
    std::vector<long> entries;
    for (long i = 0; i < count; ++i) {
        entries.push_back(i);
    }
    return entries;
}

// Judges one experiment in the order in which the facts depend on each other: a null pointer has
// no text to look at, so it is ruled out before the address and the text are judged.
Verdict vendorStable(CaseContext& context) {
    FactMap facts;
    if (!context.experiment("vendor", {}, facts)) {
        return caseFails(context.why());
    }
    if (fact(facts, "null") == "1") {
        return caseFails("getVendorName returned a null pointer (the interface: constant text)");
    }
    if (fact(facts, "same") != "1") {
        return caseFails(
            "getVendorName returned another address on a later call (the interface: the same "
            "address on every call, valid while the library is loaded)");
    }
    const std::string text = fact(facts, "text");
    // A missing "text" fact reads as "" and so fails here as well. The message shows at most 64
    // bytes, because a text without a NUL may be long.
    if (fact(facts, "terminated") != "1" || text.empty() || !printable(text)) {
        return caseFails("getVendorName returned " + quoted(text.substr(0, 64)) +
                         " (the interface: printable text, terminated within " +
                         std::to_string(MAXMPIOPATHLEN) + " bytes)");
    }
    return casePasses();
}

// The common body of the four fixed.* cases, which differ only in the entry point they name. The
// host makes the calls and reports all results as lists, so one experiment covers every call and
// the first wrong value decides the verdict.
Verdict fixedAnswer(CaseContext& context, const char* entry) {
    FactMap facts;
    if (!context.experiment("fixed", {entry}, facts)) {
        return caseFails(context.why());
    }
    for (const long result : factList(facts, "results")) {
        if (result != 0) {
            return caseFails(std::string(entry) + " returned " + std::to_string(result) +
                             " (the interface: 0, whatever its arguments, on every call)");
        }
    }
    // Compared with the one good value, not with a bad one, so that a fact the host did not send
    // fails the case too.
    if (fact(facts, "sentinels") != "untouched") {
        return caseFails(std::string(entry) +
                         " wrote through an argument it must ignore (the interface: the "
                         "arguments are not read, and nothing is written through them)");
    }
    // A missing list is read as empty, so this loop has something to judge only where the
    // experiment reports counts. The 7 in the message is the value partitionCount is said to hold
    // beforehand; any value but 0 afterwards fails.
    for (const long count : factList(facts, "counts")) {
        if (count != 0) {
            return caseFails("getPartitionDevices left " + std::to_string(count) +
                             " in a partitionCount that held 7 (the interface: it stores 0 "
                             "there)");
        }
    }
    return casePasses();
}

Verdict fixedInit(CaseContext& context) {
    return fixedAnswer(context, "init");
}
Verdict fixedRefresh(CaseContext& context) {
    return fixedAnswer(context, "refreshMPIO");
}
Verdict fixedIsPartition(CaseContext& context) {
    return fixedAnswer(context, "isPartitionDevice");
}
Verdict fixedGetPartitions(CaseContext& context) {
    return fixedAnswer(context, "getPartitionDevices");
}

// One listing call with `capacity` buffers, and its facts.
bool listingCall(CaseContext& context, const char* entry, const std::string& device, long capacity,
                 FactMap& facts) {
    // Arguments travel as text, so the capacity is written in decimal, a negative one with its
    // sign. A true return says only that facts came back; the callers still have to read "result"
    // to learn how the call itself ended.
    return context.experiment("listing", {entry, device, std::to_string(capacity)}, facts);
}

// What every listing call must leave alone, whatever its answer.
std::string untouchedBeyond(const char* entry, long capacity, const FactMap& facts) {
    const std::string at = " with a capacity of " + std::to_string(capacity);
    // Returns the complaint as text and "" when nothing is wrong, the convention of namesOf,
    // failureText and ranAfter too. A missing fact is not "untouched" and therefore counts as a
    // violation.
    if (fact(facts, "canaries") != "untouched") {
        return std::string(entry) + at +
               " wrote an entry at or beyond the capacity (the interface: none is written)";
    }
    if (fact(facts, "addresses") != "kept") {
        return std::string(entry) + at +
               " replaced an address in the array it was given (the interface: the buffers are "
               "the caller's)";
    }
    return "";
}

// The number the listing holds, from one call with buffers to spare.
bool referenceCount(CaseContext& context, const char* entry, const std::string& device, long& count,
                    std::string& problem) {
    FactMap facts;
    // Starts with a guess and follows the number the plug-in asks for. With 100 devices, the first
    // round returns 100 for 64 buffers, and the second, with 100, returns 0 and stores the count.
    // The third round leaves room for a listing that grew in between.
    long capacity = 64;
    for (int round = 0; round < 3; ++round) {
        if (!listingCall(context, entry, device, capacity, facts)) {
            problem = context.why();
            return false;
        }
        const long result = factNumber(facts, "result");
        if (result == 0) {
            count = factNumber(facts, "count");
            return true;
        }
        // A request for no more than was given would repeat the same call or shrink the capacity,
        // so it ends the search. This also catches -1 for a failure and the -999999 that stands
        // for a missing fact. The upper limit keeps one wild answer from becoming the next
        // capacity.
        if (result <= capacity || result > 100000) {
            problem = std::string(entry) + " returned " + std::to_string(result) + " for " +
                      std::to_string(capacity) + " buffers";
            return false;
        }
        capacity = result;
    }
    problem = std::string(entry) + " asked for more buffers on every call";
    return false;
}

// The count protocol of one listing, with the capacities that tell a
// right answer from a near one.
Verdict countProtocol(CaseContext& context, const char* entry, const std::string& device) {
    // The two listings are held to different rules: a short device listing may fill the entries
    // that fit and may store its number for a negative capacity, while a short path listing must
    // write no entry at all.
    const bool devices = std::string(entry) == "getMPIODevices";
    long n = 0;
    std::string problem;
    if (!referenceCount(context, entry, device, n, problem)) {
        return caseFails(problem);
    }
    // The set drops duplicates, so small listings are not asked twice: n = 3 gives -1, 0, 2, 3 and
    // 4, while n = 1 gives -1, 0, 1 and 2. They run in ascending order, the negative one first.
    std::set<long> capacities = {0, n, n + 1, -1};
    if (n > 0) {
        capacities.insert(n - 1);
    }
    for (const long capacity : capacities) {
        FactMap facts;
        if (!listingCall(context, entry, device, capacity, facts)) {
            return caseFails(context.why());
        }
        // A fact that is missing or not a number reads as -999999, which none of the three
        // branches below accepts as a result, so an incomplete reply cannot pass.
        const long result = factNumber(facts, "result");
        const long count = factNumber(facts, "count");
        const std::vector<long> written = factList(facts, "written");
        const std::string at = std::string(entry) + " of " + std::to_string(n) +
                               " with a capacity of " + std::to_string(capacity);
        // Judged before the count and the result, because a write outside the caller's buffers
        // breaks the contract whatever the call returned, and its message names the cause more
        // exactly.
        const std::string beyond = untouchedBeyond(entry, capacity, facts);
        if (!beyond.empty()) {
            return caseFails(beyond);
        }
        // Enough room, exact or with one to spare: for n = 3 and a capacity of 4 the result is 0,
        // the count 3 and the written entries 0, 1 and 2. Comparing the whole list also catches a
        // gap, such as 0 and 2.
        if (capacity >= n) {
            if (result != 0 || count != n || written != firstEntries(n)) {
                return caseFails(at + " returned " + std::to_string(result) + ", count " +
                                 std::to_string(count) + ", entries " + numbers(written) +
                                 " (the interface: 0, count " + std::to_string(n) +
                                 ", entries filled from 0 without gaps)");
            }
            continue;
        }
        if (capacity >= 0) {
            // Too little room: for n = 3 and a capacity of 2, a device listing may have written 0
            // and 1 or nothing, but not 0 alone. A path listing must have written nothing. With a
            // capacity of 0 both come down to an empty list.
            const bool fits = written.empty() || (devices && written == firstEntries(capacity));
            // The count goes in holding the capacity, so "left as it was" is tested as equal to
            // the capacity: 3 returned and a count still 2 in the example above.
            if (result != n || count != capacity || !fits) {
                return caseFails(
                    at + " returned " + std::to_string(result) + ", count " +
                    std::to_string(count) + ", entries " + numbers(written) +
                    " (the interface: their number, " + std::to_string(n) +
                    ", the count left as it was" +
                    (devices ? ", entries filled from 0 or none" : ", nothing written") + ")");
            }
            continue;
        }
        // A negative capacity: no buffer to write, and the number either
        // returned or stored.
        const bool returned = result == n && count == capacity;
        // The second form, open to the device listing only: for n = 3 and a capacity of -1, a
        // result of 0 with 3 stored in the count. The first form is a result of 3 with the count
        // still -1. A mixture, 3 returned and 3 stored, is refused.
        const bool stored = devices && result == 0 && count == n;
        const bool none = n == 0 && result == 0 && count == capacity;
        if (!written.empty() || !(returned || stored || none)) {
            return caseFails(at + " returned " + std::to_string(result) + ", count " +
                             std::to_string(count) + ", entries " + numbers(written) +
                             " (the interface: no entry written; their number returned, the "
                             "count left as it was)");
        }
    }
    return casePasses();
}

Verdict countDevices(CaseContext& context) {
    return countProtocol(context, "getMPIODevices", "");
}

Verdict countPaths(CaseContext& context) {
    const std::string device = firstDevice(context);
    if (device.empty()) {
        // firstDevice gives "" both for an empty listing and for a failed one. The listing call
        // clears why() when it succeeds, so an empty reason means there was nothing to test and
        // the case is skipped, while a reason makes it fail.
        return context.why().empty() ? caseSkips("the server has no multipath device")
                                     : caseFails(context.why());
    }
    return countProtocol(context, "getUnderlyingDevices", device);
}

// Each name a listing with buffers to spare wrote: terminated, and the
// bytes behind its NUL as they were.
std::string namesOf(const char* entry, const std::string& device, const FactMap& facts) {
    // Looks only at entries the call wrote; the facts of each carry its index as a suffix, as in
    // "name.0" and "terminated.0". Returns the first complaint, or "" when all names are in order.
    for (const long i : factList(facts, "written")) {
        const std::string index = std::to_string(i);
        const std::string name = fact(facts, "name." + index);
        // Comes before the test of the bytes behind the NUL, which means nothing for a name that
        // has none. The name is cut to 40 bytes in the message as it may fill the whole buffer.
        if (fact(facts, "terminated." + index) != "1") {
            return std::string(entry) + " left entry " + index + " (" + quoted(name.substr(0, 40)) +
                   "...) without a NUL in " + std::to_string(MAXMPIOPATHLEN) +
                   " bytes (the interface: every name "
                   "terminated)";
        }
        if (fact(facts, "behind." + index) != "kept") {
            return std::string(entry) + (device.empty() ? "" : " of " + device) +
                   " changed the bytes behind the NUL of entry " + index + " " + quoted(name) +
                   " (the interface: they are left as they were)";
        }
    }
    return "";
}

// Checks the device names first, then lists the paths of each device by the very names that first
// call wrote, so both kinds of listing are covered in one case.
Verdict namesTerminated(CaseContext& context) {
    FactMap facts;
    if (!listingCall(context, "getMPIODevices", "", 64, facts)) {
        return caseFails(context.why());
    }
    std::string problem = namesOf("getMPIODevices", "", facts);
    std::vector<std::string> devices;
    for (const long i : factList(facts, "written")) {
        devices.push_back(fact(facts, "name." + std::to_string(i)));
    }
    for (const std::string& device : devices) {
        // Tested at the head of the loop so that a complaint about the device listing also ends it
        // before any path listing runs; a name found to be badly formed is not passed on as a
        // device.
        if (!problem.empty()) {
            break;
        }
        FactMap paths;
        if (!listingCall(context, "getUnderlyingDevices", device, 64, paths)) {
            return caseFails(context.why());
        }
        problem = namesOf("getUnderlyingDevices", device, paths);
    }
    return problem.empty() ? casePasses() : caseFails(problem);
}

Verdict errorTextOnSuccess(CaseContext& context) {
    const std::string device = firstDevice(context);
    if (device.empty()) {
        return context.why().empty() ? caseSkips("the server has no multipath device")
                                     : caseFails(context.why());
    }
    // The first of the arguments is the name of the experiment and the rest are what it is given,
    // which is why the loop splits the vector at begin() + 1. The entry point stands beside them
    // for the messages.
    const struct {
        const char* entry;
        std::vector<std::string> arguments;
    } calls[] = {
        {"getMPIODevices", {"listing", "getMPIODevices", "", "64"}},
        {"getUnderlyingDevices", {"listing", "getUnderlyingDevices", device, "64"}},
        {"isMPIODevice", {"ask", "isMPIODevice", device, "pattern"}},
    };
    for (const auto& call : calls) {
        FactMap facts;
        const std::vector<std::string> arguments(call.arguments.begin() + 1, call.arguments.end());
        if (!context.experiment(call.arguments[0], arguments, facts)) {
            return caseFails(context.why());
        }
        const long result = factNumber(facts, "result");
        // Success is told by different values: isMPIODevice, reached through "ask", answers 1 for
        // a multipath device, while the listings return 0. A device from the listing is expected
        // to give 1.
        const bool succeeded = call.arguments[0] == "ask" ? result == 1 : result == 0;
        if (succeeded && fact(facts, "error.changed") != "0") {
            return caseFails(std::string(call.entry) + " succeeded and wrote the error text " +
                             quoted(fact(facts, "error.text").substr(0, 80)) +
                             " (the interface: left exactly as the caller passed it)");
        }
        // A failed call may write an error text, so it cannot show that a successful one leaves
        // the text alone. It fails the case with its own message instead of passing unnoticed.
        if (!succeeded) {
            return caseFails(std::string(call.entry) + " of " + device + " returned " +
                             std::to_string(result) + ": " + fact(facts, "error.text"));
        }
    }
    return casePasses();
}

// The error text of a call that failed: present and terminated; where
// `padded`, NUL to the end, and `expected` bytes long where it is not 0.
std::string failureText(const char* entry, const FactMap& facts, size_t expected, bool padded) {
    // The tests go from the general to the particular: a text was written, it ends, its tail is
    // filled, its length is right, its content is the command's. Each later one relies on the
    // earlier ones, so their order matters for a fitting message.
    if (fact(facts, "error.changed") != "1") {
        return std::string(entry) +
               " failed without an error text (the interface: the failure "
               "message in errorText)";
    }
    if (fact(facts, "error.terminated") != "1") {
        return std::string(entry) + " left the error text without a NUL in " +
               std::to_string(MAXMPIOERRORLEN) + " bytes (the interface: cut at " +
               std::to_string(MAXMPIOERRORLEN - 1) + ")";
    }
    // Asked for by errorTextOnFailure alone; the other failure cases pass false and judge only the
    // message itself.
    if (padded && fact(facts, "error.padded") != "1") {
        return std::string(entry) +
               " left bytes behind its message that are not NUL (the "
               "interface: the message, then NUL bytes to the end of the buffer)";
    }
    const long length = factNumber(facts, "error.length");
    // With `expected` at 1,023, a message cut short too early is caught as well as one that was
    // not cut. The cast is there because factNumber gives a signed long, and a missing length as
    // -999999.
    if (expected > 0 && length != static_cast<long>(expected)) {
        return std::string(entry) + " left a message of " + std::to_string(length) +
               " bytes where the failure's is longer (the interface: its first " +
               std::to_string(expected) + " bytes and a NUL)";
    }
    // The marker shows that the text came from the failing command and is not a general message.
    // It is looked for only where no length is expected, since a cut message is judged by its
    // length.
    if (fact(facts, "error.text").find(kMarker) == std::string::npos && expected == 0) {
        return std::string(entry) + " left " + quoted(fact(facts, "error.text").substr(0, 80)) +
               ", which is not the failing command's message (the interface: the failure "
               "message)";
    }
    return "";
}

Verdict errorTextOnFailure(CaseContext& context) {
    // The fault writes a message longer than the buffer for one device's
    // listing, a short one for another's.
    const struct {
        const char* device;
        // The length the message must have after the cut, or 0 where the message fits and its
        // content is judged instead. The two devices have to be those that longFault makes fail.
        size_t expected;
    } calls[] = {{"/dev/vx/dmp/cf_mp2", MAXMPIOERRORLEN - 1}, {"/dev/vx/dmp/cf_mp5", 0}};
    for (const auto& call : calls) {
        FactMap facts;
        if (!listingCall(context, "getUnderlyingDevices", call.device, 64, facts)) {
            return caseFails(context.why());
        }
        // The fault makes these listings fail, so an ordinary result would mean that the failure
        // was lost. The error text is judged only after this, as it has no such rules for a call
        // that succeeded.
        if (factNumber(facts, "result") != -1) {
            return caseFails("getUnderlyingDevices of " + std::string(call.device) +
                             ", whose listing fails, returned " + fact(facts, "result") +
                             " (the interface: -1 on failure)");
        }
        const std::string problem = failureText("getUnderlyingDevices", facts, call.expected, true);
        if (!problem.empty()) {
            return caseFails(problem);
        }
    }
    return casePasses();
}

// Tests both directions: devices with two or more paths have to give 1, then one of their paths
// and a name that does not exist have to give 0. An entry point that answers the same for
// everything fails one of the halves.
Verdict multipathAgrees(CaseContext& context) {
    std::vector<std::string> devices;
    if (!context.devices(devices)) {
        return caseFails(context.why());
    }
    std::string pathDevice;
    for (const std::string& device : devices) {
        std::vector<std::string> paths;
        if (!context.paths(device, paths)) {
            return caseFails(context.why());
        }
        // Keeps the first path found over all devices. It stands before the check of the number of
        // paths, so a device with a single path can supply it too.
        pathDevice = pathDevice.empty() && !paths.empty() ? paths.front() : pathDevice;
        // A listed device with fewer than two paths is not asked about, because the case demands a
        // 1 only where there is more than one path.
        if (paths.size() < 2) {
            continue;
        }
        FactMap facts;
        if (!context.experiment("ask", {"isMPIODevice", device, "cleared"}, facts)) {
            return caseFails(context.why());
        }
        if (factNumber(facts, "result") != 1) {
            return caseFails("isMPIODevice answered " + fact(facts, "result") + " for " + device +
                             ", which getMPIODevices lists with " + std::to_string(paths.size()) +
                             " paths (the interface: 1)");
        }
    }
    // Without any path in the listings a plain disk name takes its place. pathDevice is then still
    // empty, so the message below calls that name one that is not there, not a path.
    const std::vector<std::string> notMultipath = {pathDevice.empty() ? "/dev/sdzz" : pathDevice,
                                                   "/dev/vx/dmp/conform_no_such_device"};
    for (const std::string& device : notMultipath) {
        FactMap facts;
        if (!context.experiment("ask", {"isMPIODevice", device, "cleared"}, facts)) {
            return caseFails(context.why());
        }
        if (factNumber(facts, "result") != 0) {
            return caseFails("isMPIODevice answered " + fact(facts, "result") + " for " + device +
                             (device == pathDevice ? ", a path, not a multipath device"
                                                   : ", which is not there") +
                             " (the interface: 0)");
        }
    }
    return casePasses();
}

Verdict hostileNames(CaseContext& context) {
    // The mark a name would leave if a shell ran it: a file in a folder of
    // the case's own.
    char folderTemplate[] = "/tmp/mpio-probe-conform.XXXXXX";
    // mkdtemp replaces the X's in the array it is given and returns a pointer to that same array,
    // so the template has to be a writable local that outlives every use of `folder`.
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) {
        return caseSkips("cannot make a folder for the sentinel file");
    }
    // Every hostile command names this one file, so a single look at the end covers all the names.
    // The folder is new, so the file cannot be there from an earlier run.
    const std::string sentinel = std::string(folder) + "/ran";
    const std::vector<std::string> names = {
        "'; touch " + sentinel + "; '",
        "$(touch " + sentinel + ")",
        "`touch " + sentinel + "`",
        "x\ntouch " + sentinel,
        "x; touch " + sentinel,
        "x | touch " + sentinel,
        "\"$(touch " + sentinel + ")\"",
        std::string(MAXMPIOPATHLEN - 1, 'a'),
        "",
    };
    std::string problem;
    // Each name goes through a yes-or-no query and a listing. The case does not ask for one fixed
    // answer, only for a permitted one, since its real question is whether a command ran.
    for (const std::string& name : names) {
        FactMap asked;
        FactMap listed;
        // The listing is made only if the first experiment came back. Either failure ends the loop
        // with its reason; a return from here would leave the folder behind.
        if (!context.experiment("ask", {"isMPIODevice", name, "cleared"}, asked) ||
            !listingCall(context, "getUnderlyingDevices", name, 64, listed)) {
            problem = context.why();
            break;
        }
        const long multipath = factNumber(asked, "result");
        const long paths = factNumber(listed, "result");
        const std::string shown = quoted(name.size() > 40 ? name.substr(0, 40) + "..." : name);
        if (multipath != 0 && multipath != 1) {
            problem = "isMPIODevice of " + shown + " returned " + std::to_string(multipath) +
                      " (the interface: 0 or 1)";
        } else if (paths == -1 && fact(listed, "error.changed") != "1") {
            problem = "getUnderlyingDevices of " + shown +
                      " failed without an error text (the interface: the failure message)";
        } else if (paths < -1) {
            // Catches values below -1, including the -999999 of a missing fact. Zero and positive
            // results are accepted, and -1 is accepted when it comes with an error text.
            problem = "getUnderlyingDevices of " + shown + " returned " + std::to_string(paths);
        }
        if (!problem.empty()) {
            break;
        }
    }
    // Looked for before the clean-up, which removes the file. The order of the next two calls
    // matters as well: rmdir removes only an empty folder, so the sentinel has to go first.
    // Without a sentinel unlink simply fails, and its result is not used.
    const bool ran = access(sentinel.c_str(), F_OK) == 0;
    unlink(sentinel.c_str());
    rmdir(folder);
    // Reported ahead of any other problem found in the loop: a command that ran outweighs a wrong
    // result, and the loop may have ended on that result before this was known.
    if (ran) {
        return caseFails("a device name made a shell run a command of its own: " + sentinel +
                         " was made (the interface: a name is data, never a command)");
    }
    return problem.empty() ? casePasses() : caseFails(problem);
}

// The names of an answer, or its failure, as one text to compare.
std::string answerText(const Answer& answer) {
    // Result, count, names and error all go in, so a difference in any of them shows. A result of
    // 0 with a count of 2 and the names a and b gives "0 2: a b " with the empty error at the end.
    std::string text = std::to_string(answer.result) + " " + std::to_string(answer.count) + ":";
    for (const BoundedText& name : answer.names) {
        text += " " + name.bytes;
    }
    return text + " " + answer.error.bytes;
}

Verdict stableAnswers(CaseContext& context) {
    std::vector<std::string> devices;
    if (!context.devices(devices)) {
        return caseFails(context.why());
    }
    constexpr uint32_t kThreads = 8;
    const struct {
        EntryPoint entry;
        int32_t capacity;
    } entries[] = {{EntryPoint::getMPIODevices, 64},
                   {EntryPoint::getUnderlyingDevices, 64},
                   {EntryPoint::isMPIODevice, 0}};
    for (const auto& call : entries) {
        // getMPIODevices lists everything and takes no device, so it is tried once with an empty
        // name; the other two are tried for each listed device.
        const bool named = call.entry != EntryPoint::getMPIODevices;
        // The conditional yields a vector of its own in both cases, a copy of `devices` or the one
        // empty name, and the range-for keeps that temporary alive until the loop ends.
        for (const std::string& device : named ? devices : std::vector<std::string>{""}) {
            // Two calls one after the other, then eight at once.
            std::vector<Answer> sequential;
            // Filled by 16 calls for the same device, 8 at a time, twice as many as there are
            // threads. The sequential pair before it runs with one job and supplies the answer the
            // others are measured against.
            std::vector<Answer> parallel;
            if (!context.callEach(
                    wire::CallRequest{call.entry, {device, device}, call.capacity, false, 1},
                    sequential) ||
                !context.callEach(
                    wire::CallRequest{call.entry,
                                      std::vector<std::string>(size_t{kThreads} * 2, device),
                                      call.capacity, false, kThreads},
                    parallel)) {
                return caseFails(context.why());
            }
            // Element 0 exists because callEach sizes its answers to the two devices of the
            // request. Failures are compared like any other answer: the case asks for sameness,
            // not for success.
            const std::string first = answerText(sequential[0]);
            // Goes over pointers, not copies, so that the address can tell which group a differing
            // answer came from and the message can mention the threads.
            for (const std::vector<Answer>* answers : {&sequential, &parallel}) {
                for (const Answer& answer : *answers) {
                    if (answerText(answer) != first) {
                        return caseFails(
                            std::string(entryPointName(call.entry)) +
                            (named ? " of " + device : "") + " answered " +
                            quoted(answerText(answer).substr(0, 120)) + " after " +
                            quoted(first.substr(0, 120)) +
                            (answers == &parallel ? ", called from 8 threads at once" : "") +
                            " (the interface: no state; the same server, the same answer)");
                    }
                }
            }
        }
    }
    return casePasses();
}

Verdict hostUnchanged(CaseContext& context) {
    std::string device = firstDevice(context);
    device = device.empty() ? "/dev/vx/dmp/conform_no_such_device" : device;
    FactMap facts;
    if (!context.experiment("state", {device}, facts)) {
        return caseFails(context.why());
    }
    // The host reports each difference as a fact whose key starts with "changed.", which is 8
    // characters long. The rest of the key names what was called and the value says what changed;
    // no such key means that nothing did. A shorter key does not match.
    for (const auto& entry : facts) {
        if (entry.first.compare(0, 8, "changed.") == 0) {
            return caseFails(entry.first.substr(8) +
                             " left the host process changed: " + entry.second +
                             " (the interface: no state, no threads, nothing of the host's "
                             "touched)");
        }
    }
    return casePasses();
}

// The invocations of the simulator, each its words joined by blanks.
std::vector<std::string> invocations(CaseContext& context) {
    std::vector<std::string> lines;
    // With live settings there is no simulator and so no record. The list is then empty, which
    // ranAfter would report as a command that never ran.
    if (context.server() == nullptr) {
        return lines;
    }
    for (const std::vector<std::string>& words : context.server()->takeInvocations()) {
        std::string line;
        for (const std::string& word : words) {
            line += (line.empty() ? "" : " ") + word;
        }
        lines.push_back(line);
    }
    return lines;
}

// Whether the failing invocation `failing` was the last.
std::string ranAfter(CaseContext& context, const char* entry, const std::string& failing) {
    const std::vector<std::string> ran = invocations(context);
    // Finds the first run of the command. For {A, F} with F failing the answer is "", for {A, F,
    // B} it names B. A second run of F counts as a further command too, so a silent retry is
    // reported.
    const auto found = std::find(ran.begin(), ran.end(), failing);
    if (found == ran.end()) {
        return std::string(entry) + " never ran " + quoted(failing);
    }
    if (found + 1 != ran.end()) {
        return std::string(entry) + " ran " + quoted(*(found + 1)) + " after " + quoted(failing) +
               " failed (the interface: no further command after a failing one)";
    }
    return "";
}

Verdict failureOfDevices(CaseContext& context) {
    // The result is dropped on purpose: the call takes away what was recorded so far, so that
    // ranAfter below sees only the commands of this case.
    invocations(context);
    FactMap facts;
    if (!listingCall(context, "getMPIODevices", "", 64, facts)) {
        return caseFails(context.why());
    }
    const long result = factNumber(facts, "result");
    // The exact value is required: a partial listing that returned 0, or the number of devices
    // found so far, would hide the failed query from the caller.
    if (result != -1) {
        return caseFails("getMPIODevices returned " + std::to_string(result) +
                         " when the query of " + kSecondDisk + " failed (the interface: -1)");
    }
    // 64 is the capacity the call was given and so what deviceCount held before it; any other
    // value means that it was written.
    if (factNumber(facts, "count") != 64) {
        return caseFails("getMPIODevices stored " + fact(facts, "count") +
                         " in deviceCount on failure (the interface: it is not written)");
    }
    // cf_mp2 comes before the failing disk: its entry keeps its text.
    if (factList(facts, "written") != std::vector<long>{0} ||
        fact(facts, "name.0") != std::string("/dev/vx/dmp/") + kFirstDisk) {
        return caseFails("getMPIODevices left entries " + numbers(factList(facts, "written")) +
                         " written on failure (the interface: the entries of the devices "
                         "found before the failure, and no other)");
    }
    // The fault's message is short, so no length is given and the marker has to be in the text.
    // The padding behind the message is left to errorTextOnFailure.
    std::string problem = failureText("getMPIODevices", facts, 0, false);
    if (problem.empty()) {
        // The simulator's words are joined by blanks here, while the fault in the table separates
        // the same words by commas: "vxdisk list cf_mp5" against "vxdisk,list,cf_mp5". The two
        // have to name the same command.
        problem = ranAfter(context, "getMPIODevices", std::string("vxdisk list ") + kSecondDisk);
    }
    return problem.empty() ? casePasses() : caseFails(problem);
}

// A failed query gives 0, the same answer as for a device that is not multipath. Only the error
// text tells the two apart, so it is what this case really depends on.
Verdict failureOfMultipath(CaseContext& context) {
    FactMap facts;
    if (!context.experiment(
            "ask", {"isMPIODevice", std::string("/dev/vx/dmp/") + kFirstDisk, "cleared"}, facts)) {
        return caseFails(context.why());
    }
    if (factNumber(facts, "result") != 0) {
        return caseFails("isMPIODevice returned " + fact(facts, "result") +
                         " when its query failed (the interface: 0)");
    }
    const std::string problem = failureText("isMPIODevice", facts, 0, false);
    return problem.empty() ? casePasses() : caseFails(problem);
}

Verdict failureOfPaths(CaseContext& context) {
    // Empties the record of commands before the listing, as failureOfDevices does, so that an
    // earlier command cannot pass for one of this call.
    invocations(context);
    FactMap facts;
    if (!listingCall(context, "getUnderlyingDevices", std::string("/dev/vx/dmp/") + kFirstDisk, 64,
                     facts)) {
        return caseFails(context.why());
    }
    if (factNumber(facts, "result") != -1) {
        return caseFails("getUnderlyingDevices returned " + fact(facts, "result") +
                         " when its listing failed (the interface: -1)");
    }
    // Stricter than the device listing, which may keep the entries found before a failure: here
    // the count still has to be the 64 passed in, and no entry may be written.
    if (factNumber(facts, "count") != 64 || !factList(facts, "written").empty()) {
        return caseFails("getUnderlyingDevices left count " + fact(facts, "count") +
                         " and entries " + numbers(factList(facts, "written")) +
                         " on failure (the interface: nothing written but errorText)");
    }
    std::string problem = failureText("getUnderlyingDevices", facts, 0, false);
    if (problem.empty()) {
        // Reached only when the error text is in order, so a verdict names one problem, the text
        // before the sequence of commands. The disk is given by its bare name, while the call
        // above took the full path.
        problem = ranAfter(context, "getUnderlyingDevices",
                           std::string("vxdmpadm getsubpaths dmpnodename=") + kFirstDisk);
    }
    return problem.empty() ? casePasses() : caseFails(problem);
}

// Covers the result and the message of a failed offline command; whether the device stays listed
// afterwards is not looked at.
Verdict failureOfOffline(CaseContext& context) {
    FactMap facts;
    if (!context.experiment(
            "ask", {"deleteMPIODevice", std::string("/dev/vx/dmp/") + kFirstDisk, "pattern"},
            facts)) {
        return caseFails(context.why());
    }
    if (factNumber(facts, "result") != -1) {
        return caseFails("deleteMPIODevice returned " + fact(facts, "result") +
                         " when its command failed (the interface: -1)");
    }
    const std::string problem = failureText("deleteMPIODevice", facts, 0, false);
    return problem.empty() ? casePasses() : caseFails(problem);
}

Verdict offlineTakes(CaseContext& context) {
    // In a live run the device is the one the settings name for this purpose, never one picked
    // from the listing, because the case really takes it offline and does not bring it back
    // itself.
    const std::string device = context.settings().live ? context.settings().allowOffline
                                                       : std::string("/dev/vx/dmp/") + kOfflineDisk;
    FactMap facts;
    if (!context.experiment("ask", {"deleteMPIODevice", device, "pattern"}, facts)) {
        return caseFails(context.why());
    }
    // Both have to hold. The message mentions the error text only when it was changed, and cuts it
    // to 80 bytes.
    if (factNumber(facts, "result") != 0 || fact(facts, "error.changed") != "0") {
        return caseFails("deleteMPIODevice of " + device + " returned " + fact(facts, "result") +
                         (fact(facts, "error.changed") == "0"
                              ? ""
                              : " and wrote " + quoted(fact(facts, "error.text").substr(0, 80))) +
                         " (the interface: 0, the error text untouched)");
    }
    // Listed afresh after the deletion: the returned 0 is only the plug-in's claim, and this
    // second call checks it against what the server now shows.
    std::vector<std::string> devices;
    if (!context.devices(devices)) {
        return caseFails(context.why());
    }
    // The live setting may be a bare disk name, while the listing is searched for full paths.
    // "cf_mp3" becomes "/dev/vx/dmp/cf_mp3", and a name with a slash stays as it is. Without this
    // a bare name would never be found, and the case would pass even with the device still listed.
    const std::string listed =
        device.find('/') == std::string::npos ? "/dev/vx/dmp/" + device : device;
    if (std::find(devices.begin(), devices.end(), listed) != devices.end()) {
        return caseFails("getMPIODevices still lists " + listed +
                         " after deleteMPIODevice returned 0 (the interface: it is offline)");
    }
    return casePasses();
}

Verdict symbolsResolve(CaseContext&) {
    // Judged where the plug-in is first loaded (ConformRun.cpp): a case
    // that runs has its nine entry points.
    return casePasses();
}

// A message longer than the error buffer for one disk's query, a short
// one for another's.
const std::string& longFault() {
    // Static because the table below takes a pointer into it through c_str(), which must not
    // dangle. The two faults are parted by a semicolon. The first message has the 20-byte marker,
    // a dash and 1,500 letters, 1,521 bytes in all, well over the 1,023 that fit; the second is
    // the marker alone.
    static const std::string fault =
        std::string("args=vxdmpadm,getsubpaths,dmpnodename=cf_mp2 exit=3 stderr=") + kMarker + "-" +
        std::string(1500, 'E') +
        ";args=vxdmpadm,getsubpaths,dmpnodename=cf_mp5 exit=3 stderr=" + kMarker;
    return fault;
}

}  // namespace

// Gives "" when the listing failed and when it is empty. Callers that have to know which it was
// read why() straight afterwards, before another call on the context can change it.
std::string firstDevice(CaseContext& context) {
    std::vector<std::string> devices;
    return context.devices(devices) && !devices.empty() ? devices.front() : "";
}

const std::vector<ConformCase>& conformCases() {
    // Built on the first call and kept for the life of the program, so the reference stays valid.
    // The faults of the failure.* cases write the marker and the disks out as plain text; they
    // have to match kMarker, kFirstDisk and kSecondDisk, or the simulated failure and the check of
    // it no longer speak of the same command and message.
    static const std::vector<ConformCase> cases = {
        {"symbols.resolve",
         "the nine entry points resolve by their C names, the library loaded with RTLD_NOW", false,
         false, false, "", symbolsResolve},
        {"vendor.stable",
         "getVendorName: the same address on every call, printable text terminated within "
         "MAXMPIOPATHLEN",
         false, false, false, "", vendorStable},
        {"fixed.init", "init: 0 with null and other arguments, any number of times, in any order",
         false, false, false, "", fixedInit},
        {"fixed.refreshMPIO",
         "refreshMPIO: 0 with null and other arguments, any number of times, in any order", false,
         false, false, "", fixedRefresh},
        {"fixed.isPartitionDevice",
         "isPartitionDevice: 0 with null and other arguments, nothing written through them", false,
         false, false, "", fixedIsPartition},
        {"fixed.getPartitionDevices",
         "getPartitionDevices: 0, and 0 stored through partitionCount and nothing else", false,
         false, false, "", fixedGetPartitions},
        {"count.devices",
         "getMPIODevices with capacity 0, one short, exact, one spare and negative: result and "
         "count as the interface states them, entries from 0 without gaps, none beyond",
         true, false, false, "", countDevices},
        {"count.paths",
         "getUnderlyingDevices with capacity 0, one short, exact, one spare and negative: result "
         "and count as the interface states them, nothing written when short",
         true, false, false, "", countPaths},
        {"names.nul",
         "every name NUL-terminated within MAXMPIOPATHLEN, the bytes behind the NUL left as they "
         "were",
         true, false, false, "", namesTerminated},
        {"errortext.success", "errorText left exactly as passed when a call succeeds", true, false,
         false, "", errorTextOnSuccess},
        {"errortext.failure",
         "on failure errorText holds the message, then NUL bytes to its end, cut at 1023 bytes",
         true, true, false, longFault().c_str(), errorTextOnFailure},
        {"multipath.agrees",
         "isMPIODevice answers 1 for every listed device with more than one path, 0 for a path "
         "and for a name that is not there",
         true, false, false, "", multipathAgrees},
        {"hostile.names",
         "quotes, $(...), back quotes, a new line, 1,023 bytes and an empty name run nothing, "
         "and each call answers or fails with text",
         false, false, false, "", hostileNames},
        {"concurrency.stable", "the same answers on two calls in turn and from 8 threads at once",
         true, false, false, "", stableAnswers},
        {"host.unchanged",
         "after each call: the host's descriptors, children, threads, signal dispositions and "
         "mask, environment, working folder, umask and locale as they were",
         false, false, false, "", hostUnchanged},
        {"failure.getMPIODevices",
         "a failing query: -1, the failure message, deviceCount not written, the entries found "
         "before it kept, no command after it",
         true, true, false, "args=vxdisk,list,cf_mp5 exit=3 stderr=conform-fault-marker",
         failureOfDevices},
        {"failure.isMPIODevice", "a failing query: 0 and the failure message", true, true, false,
         "args=vxdisk,list,cf_mp2 exit=3 stderr=conform-fault-marker", failureOfMultipath},
        {"failure.getUnderlyingDevices",
         "a failing listing: -1, the failure message, pathCount and the buffers untouched, no "
         "command after it",
         true, true, false,
         "args=vxdmpadm,getsubpaths,dmpnodename=cf_mp2 exit=3 stderr=conform-fault-marker",
         failureOfPaths},
        {"failure.deleteMPIODevice", "a failing offline command: -1 and the failure message", true,
         true, true, "args=vxdisk,offline,cf_mp2 exit=3 stderr=conform-fault-marker",
         failureOfOffline},
        {"offline.takes",
         "deleteMPIODevice: 0, the error text untouched, and the device no longer listed", true,
         false, true, "", offlineTakes},
    };
    return cases;
}

}  // namespace probe
