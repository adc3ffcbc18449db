// SPDX-License-Identifier: Apache-2.0
// Faults a test can inject, from "fault" lines of the topology file or the
// environment variable VXSIM_FAULT (several separated by ';'). A fault is
//   SELECTOR ACTION...
// SELECTOR: "any"; "call=N", the N-th invocation of the simulator counted
// from 1 for this topology file; or "args=W1,W2,...", an invocation whose
// arguments after the program name are exactly those words (percent-encoded;
// a last word "*" matches any further arguments), with the program name
// first: args=vxdisk,list matches "vxdisk list" only.
// ACTION: "exit=N" fails with status N without doing anything;
// "stderr=TEXT" writes TEXT (percent-encoded) to standard error, with exit
// status 0 unless exit= is given too; "garbage" prints binary junk instead
// of the real output; "sleep=SECONDS" waits first.
#ifndef VXSIM_FAULTS_H
#define VXSIM_FAULTS_H

#include <string>
#include <vector>

namespace vxsim {

struct Fault {
    enum class Selector { any, call, args } selector = Selector::any;
    long call = 0;
    std::vector<std::string> args;  // decoded; may end in "*"
    int exitStatus = 0;
    bool hasStderr = false;
    std::string stderrText;
    bool garbage = false;
    double sleepSeconds = 0;
};

bool parseFault(const std::string& text, Fault& fault, std::string& problem);

// `invocation` is the program name and its arguments; `callNumber` is 0
// when invocations are not being counted.
bool faultMatches(const Fault& fault, const std::vector<std::string>& invocation, long callNumber);

}  // namespace vxsim

#endif
