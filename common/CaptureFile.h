// SPDX-License-Identifier: Apache-2.0
// A capture: what a server's volume manager answered, command by command,
// written by `mpio-probe capture` and replayed by `mpio-probe --replay` and
// by vxsim (VXSIM_CAPTURE). The file is text, versioned, and readable
// whole before it is sent: every byte that is not printable (control
// bytes, escape sequences, bytes that are not valid UTF-8, and the code
// points that reorder or hide text) is written as \xNN and a backslash as
// \\, so that it is safe to cat and lossless for every byte value.
//
//   mpio-probe capture 1
//   KEY VALUE                  header lines (probe-version, plugin, ...)
//   check                      a doctor's check, as the server saw it
//   name NAME / result RESULT / detail TEXT / advice TEXT...
//   end
//   command                    one command, in the order it ran
//   line COMMAND-LINE
//   by plug-in|probe           who ran it
//   result N
//   seconds S
//   state done|timed-out|ended
//   output N                   its standard output, N bytes, as lines:
//   | TEXT                     a line that ended with a line feed
//   : TEXT                     the last piece, without one
//   error N                    the same for its error text
//   end
//
// A capture is untrusted input: the reader refuses anything it did not
// write, with the line and the reason, and bounds every size.
#ifndef COMMON_CAPTURE_FILE_H
#define COMMON_CAPTURE_FILE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace common {

constexpr int kCaptureFormat = 1;
// The largest capture read.
constexpr size_t kMaxCaptureBytes = size_t{256} * 1024 * 1024;

struct CapturedCheck {
    std::string name;
    std::string result;  // ok, failed, warning or skipped
    std::string detail;
    std::vector<std::string> advice;
};

struct CapturedCommand {
    std::string line;
    bool byPlugin = true;  // else run by the probe itself
    int32_t result = 0;
    double seconds = 0;
    enum class State { done, timedOut, ended } state = State::done;
    std::string output;
    std::string error;
};

struct Capture {
    // In the order written; the keys are those of kHeaderKeys.
    std::vector<std::pair<std::string, std::string>> header;
    std::vector<CapturedCheck> checks;
    std::vector<CapturedCommand> commands;

    // The header's value for `key`, or empty.
    std::string value(const std::string& key) const;
};

// The header keys a capture may hold, in their order.
extern const char* const kHeaderKeys[];

std::string writeCapture(const Capture& capture);

// Reads `text`, the capture file `name`. False, with "NAME, line N: WHY",
// when it is not a capture this reader wrote.
bool readCapture(const std::string& text, const std::string& name, Capture& capture,
                 std::string& problem);

// One value as it stands in a capture line.
std::string encodeCaptureText(const std::string& raw);
bool decodeCaptureText(const std::string& encoded, std::string& raw);

}  // namespace common

#endif
