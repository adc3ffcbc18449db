// SPDX-License-Identifier: Apache-2.0
// The commands the plug-in runs, as the probe sees them from outside the
// plug-in's process.
#ifndef MPIO_PROBE_COMMAND_RECORD_H
#define MPIO_PROBE_COMMAND_RECORD_H

#include <cstdint>
#include <string>

#include "TextPieces.h"

namespace probe {

struct CommandRecord {
    // From 1, in the order the plug-in started them; calls made at once
    // (--jobs) are numbered as if made one after another.
    int number = 0;
    int id = 0;  // its own, from 1, in the order the probe learnt of it
    std::string command;
    double seconds = 0;
    int32_t result = 0;
    uint64_t outputBytes = 0;
    uint64_t errorBytes = 0;
    uint64_t outputLines = 0;
    // The texts themselves, when the probe asked for them.
    TextPieces output;
    TextPieces errorOutput;
    bool timedOut = false;  // it ran past the time limit
    bool ended = false;     // its processes were ended, for its own timeout or another's
    bool byProbe = false;   // the probe's own listing, not the plug-in's
};

// Told of every command the plug-in runs, in the order the probe learns of
// them, on the probe's one thread.
class CommandObserver {
  public:
    virtual ~CommandObserver() = default;
    // A command begins: `id` is its record's id.
    virtual void started(int id, const std::string& command) = 0;
    virtual void finished(const CommandRecord& record) = 0;
    // Whether it keeps every record it is told of until the run ends (for
    // a JSON document or a capture), which the probe's bound on what it
    // holds counts.
    virtual bool keepsRecords() const { return false; }
    // About once a second while the plug-in is busy and nothing arrives.
    virtual void waiting() {}
    // A line the plug-in's process wrote on its standard output or error.
    virtual void printed(const std::string& line) = 0;
};

}  // namespace probe

#endif
