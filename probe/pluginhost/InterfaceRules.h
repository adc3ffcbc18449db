// SPDX-License-Identifier: Apache-2.0
// Every answer of a plug-in judged against the interface before anything of
// it is used: counts within the buffers offered, texts that end within
// their buffers, return codes of the documented set, a failure that comes
// with its text. A plug-in that breaks the interface is reported, never
// trusted.
#ifndef MPIO_PROBE_INTERFACE_RULES_H
#define MPIO_PROBE_INTERFACE_RULES_H

#include <string>
#include <vector>

#include "Answers.h"

namespace probe {

// How the probe's messages begin when the plug-in breaks its interface.
constexpr char kInterfaceBroken[] = "the plug-in broke the interface: ";

// The outcome of one call. `error` is the plug-in's error text when it
// reported a failure, or what it did wrong when `brokeInterface`.
struct Outcome {
    bool ok = true;
    std::string error;
    bool brokeInterface = false;
    std::vector<std::string> advice;  // lines that follow the error
    bool timedOut = false;            // the time limit ended the plug-in's process
};

// A failure with `error` as its text.
Outcome failedWith(const std::string& error, bool brokeInterface = false);
Outcome brokenInterface(const std::string& entryPoint, const std::string& what);

// A listing's answer: on success `names`, moved out of `answer`; when the
// plug-in needs more buffers than it was given, ok with `wanted` set to how
// many.
Outcome judgeListing(EntryPoint entry, Answer& answer, std::vector<std::string>& names,
                     int32_t& wanted);
Outcome judgeMultipath(const Answer& answer, bool& multipath);
Outcome judgeOffline(const Answer& answer);
Outcome judgeVendorName(const Answer& answer, std::string& vendor);
// init, refreshMPIO, isPartitionDevice: 0; getPartitionDevices: 0, and 0
// in its count.
Outcome judgeFixedAnswer(EntryPoint entry, const Answer& answer);

}  // namespace probe

#endif
