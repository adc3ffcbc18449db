// SPDX-License-Identifier: Apache-2.0
// The host's side of each entry point, in the process that calls the
// plug-in: buffers of the sizes the interface names, each ending where an
// inaccessible page begins, and every answer read back through the
// caller's own copies of the addresses it handed out, within bounds. What
// the plug-in left is returned as facts (Answers.h); nothing here judges.
//
// One object serves one thread; its buffers are reused from call to call.
#ifndef MPIO_PROBE_ENTRY_CALLS_H
#define MPIO_PROBE_ENTRY_CALLS_H

#include <string>
#include <vector>

#include "Answers.h"
#include "GuardedMemory.h"
#include "Plugin.h"

namespace probe {

// How many buffers the probe offers a listing first: 64 MiB of them, only
// as much of which takes memory as the plug-in writes. A plug-in that asks
// for more is given as many as it asks for, as far as memory goes.
constexpr int32_t kMaxEntries = 65536;
// The longest vendor name read: a text without a NUL in as many bytes is
// no name at all.
constexpr size_t kMaxVendorName = 4096;

// Inside a handler: the type (demangled) and, for a std::exception, the
// text of the exception being handled.
void describeCurrentException(std::string& type, std::string& what);

class EntryCalls {
  public:
    explicit EntryCalls(const Plugin& plugin) : plugin_(plugin) {}

    // The entry point `entry`, called as its shape asks: `device` for those
    // that take one, `capacity` buffers (and `exact`, see listing) for the
    // listings.
    Answer call(EntryPoint entry, const std::string& device, int32_t capacity, bool exact);

    // getMPIODevices or getUnderlyingDevices with `capacity` buffers. Where
    // the address space is too tight for them, fewer are offered unless
    // `exact`; the answer's capacity says how many.
    Answer listing(EntryPoint entry, const std::string& device, int32_t capacity, bool exact);
    Answer multipath(const std::string& device);
    Answer offline(const std::string& device);
    Answer vendorName();
    // init, refreshMPIO or isPartitionDevice, every argument null.
    Answer fixedAnswer(EntryPoint entry);
    // getPartitionDevices with a count that held 7: the count it leaves.
    Answer partitionCount();

  private:
    bool offer(int32_t capacity, bool exact);
    // Every byte the last listing may have written reads as zero again.
    void clearWritten();
    template <typename Call>
    void run(Answer& answer, Call call);
    void readError(Answer& answer);

    const Plugin& plugin_;
    GuardedMemory names_;
    int32_t placed_ = 0;            // buffers laid out in names_
    std::vector<char*> addresses_;  // what the plug-in is given
    // What the last listing wrote: the names read, or, where its answer
    // was not read whole, every buffer it was offered.
    size_t namesWritten_ = 0;
    bool offeredWritten_ = false;
    GuardedMemory error_;
};

}  // namespace probe

#endif
