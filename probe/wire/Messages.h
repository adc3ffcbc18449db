// SPDX-License-Identifier: Apache-2.0
// What the probe and the plug-in's host process say to each other, frame
// by frame (Frames.h). The probe asks; the host answers each request, and
// reports every command the plug-in runs as it starts and ends. Decoding
// checks every field: a frame that does not decode is a broken frame.
#ifndef MPIO_PROBE_MESSAGES_H
#define MPIO_PROBE_MESSAGES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Answers.h"
#include "Frames.h"

namespace probe::wire {

enum Kind : uint8_t {
    // The probe's requests.
    kSetup = 1,   // the host's settings, first of all; the capture follows
    kReplayText,  // a piece of the capture to answer commands from
    kLoad,        // load the plug-in; answered by kLoaded
    kCall,        // call one entry point; answered by kCalling, kAnswer, kName...
    kRun,         // run one command through the runtime; answered by kRunAnswer
    kQuit,        // end the host process
    kExperiment,  // a conformance case's calls; answered by kFacts
    // The host's reports.
    kLoaded = 16,
    kCalling,          // an entry point is about to be called
    kCommandStarted,   // the plug-in started a command
    kCommandText,      // a piece of a command's output or error text
    kCommandFinished,  // ... and it finished
    kAnswer,           // what an entry point left, the names after it
    kName,             // one or more of those names, in order
    kExiting,          // exit() was called while the plug-in ran
    kRunAnswer,
    kLeftProcesses,  // the entry point just called left a process behind
    kFacts,          // what a conformance case's calls showed
};

// What the host process is to do, sent before anything else: it is a
// fresh program and knows nothing of the probe's state.
struct HostSetup {
    std::string pluginFile;  // absolute, links in the last step kept
    std::string shownPath;   // as given, for messages
    bool shipTexts = false;  // send each command's output and error text
    // A replay: the capture's name, for messages, and the size of its text,
    // which follows in kReplayText frames. Empty and 0 for none.
    std::string replayName;
    uint64_t replayBytes = 0;
    // The probe's time limit on each command, 0 for none.
    uint64_t timeoutMicroseconds = 0;
};

// What loading the plug-in came to, in the host's words.
struct LoadReport {
    bool loaded = false;
    std::string loaderError;  // when not loaded
    bool refused = false;     // ... because root's rule refused its path
    std::string byName;       // loaded, but by its name: why
    std::string missing;      // entry points it lacks
    // An exception its initialisers threw out of dlopen: its type and, for
    // a std::exception, what() said.
    std::string thrownType;
    std::string thrownWhat;
    bool bound = false;   // the runtime was found
    std::string runtime;  // the runtime file its commands reach
    std::string bindProblem;
};

// One call of an entry point per device: the paths of a whole discovery in
// one request, each answer streamed back in the devices' order (a
// kCalling, a kAnswer and the kName frames of its names per device), made
// by `jobs` threads at once.
struct CallRequest {
    EntryPoint entry = EntryPoint::getVendorName;
    std::vector<std::string> devices{""};
    int32_t capacity = 0;
    bool exact = false;
    uint32_t jobs = 1;
};

// The most devices one request names, and the most threads it is made by.
constexpr uint32_t kMaxDevicesPerCall = 4096;
constexpr uint32_t kMaxJobs = 256;

// How many of `items` from `first` one request holds, by number and by
// size: at least one.
size_t itemsInOneRequest(const std::vector<std::string>& items, size_t first);

// Where a command stands in the request that made it: the index of the
// call, the device of a request of several; kNoCall outside any (the
// initialisers, a thread of the plug-in's between calls, the probe's own).
constexpr uint32_t kNoCall = 0xFFFFFFFF;

struct CommandStarted {
    uint32_t number = 0;
    std::string command;
    bool byProbe = false;  // the probe's own listing, not the plug-in's
    uint32_t call = kNoCall;
    // When it started, in nanoseconds of the system's monotonic clock,
    // which both processes read: reports are gathered before they are
    // sent, and timed as they happened.
    uint64_t at = 0;
};

enum class Stream : uint8_t { output, error };

struct CommandText {
    uint32_t number = 0;
    Stream stream = Stream::output;
    std::string piece;
};

struct CommandFinished {
    uint32_t number = 0;
    int32_t result = 0;
    uint64_t outputBytes = 0;
    uint64_t errorBytes = 0;
    uint64_t outputLines = 0;  // non-empty lines, for the progress shown
    // Answered from a capture: how long it took on the captured server.
    bool replayed = false;
    uint64_t microseconds = 0;
    uint64_t at = 0;  // when it ended, as CommandStarted::at
};

// A command the probe runs itself through the runtime the plug-in bound,
// traced like the plug-in's own: the volume manager's read-only listings.
// Several, answered in their order (a kRunAnswer each), run by `jobs`
// threads at once.
struct RunRequest {
    std::vector<std::string> commands;
    uint32_t jobs = 1;
};

struct RunAnswer {
    int32_t result = 0;
    std::string output;  // cut at kMaxRunText
    std::string error;
};
constexpr size_t kMaxRunText = kMaxPayload / 2 - 64;

// The calls of one conformance case, made in the host with buffers laid
// out for the case (Experiments.h): its name and its arguments.
struct ExperimentRequest {
    std::string name;
    std::vector<std::string> arguments;
};

// What they showed, as named facts, judged by the probe: untrusted, like
// every answer, and bounded in number and size.
struct Facts {
    std::vector<std::pair<std::string, std::string>> entries;
};
constexpr size_t kMaxFacts = 4096;
constexpr size_t kMaxFactKey = 256;
constexpr size_t kMaxFactValue = 4096;

// A command's own output pieces are at most this long.
constexpr size_t kTextPiece = size_t{64} * 1024;
// The longest command line reported whole; a longer one is cut.
constexpr size_t kMaxCommandLine = kMaxPayload - 64;

std::string encode(const HostSetup& setup);
bool decode(std::string_view payload, HostSetup& setup);
std::string encode(const LoadReport& report);
bool decode(std::string_view payload, LoadReport& report);
std::string encode(const CallRequest& request);
bool decode(std::string_view payload, CallRequest& request);
std::string encode(const CommandStarted& started);
bool decode(std::string_view payload, CommandStarted& started);
std::string encode(const CommandText& text);
bool decode(std::string_view payload, CommandText& text);
std::string encode(const CommandFinished& finished);
bool decode(std::string_view payload, CommandFinished& finished);
// An answer without its names, which follow it in kName frames, each of
// one or more names: no more in one than fit in kNamesInFrame bytes, so
// that the probe takes a long listing's names as they come.
constexpr size_t kNamesInFrame = size_t{64} * 1024;
std::string encodeAnswer(const Answer& answer);
bool decodeAnswer(std::string_view payload, Answer& answer);
// One name's payload; a kName frame's is those of its names one after
// another.
std::string encodeName(const BoundedText& name);
// Appends the names of one kName frame to `names`: at least one and at most
// `most`, or false.
bool decodeNames(std::string_view payload, size_t most, std::vector<BoundedText>& names);
std::string encode(const RunRequest& request);
bool decode(std::string_view payload, RunRequest& request);
std::string encode(const RunAnswer& answer);
bool decode(std::string_view payload, RunAnswer& answer);
std::string encodeEntry(EntryPoint entry);
std::string encode(const ExperimentRequest& request);
bool decode(std::string_view payload, ExperimentRequest& request);
std::string encode(const Facts& facts);
bool decode(std::string_view payload, Facts& facts);

// The reports the host sends for every command and every answer, written
// in place where frames are gathered: the same payloads as above.
void encodeStarted(Builder& out, uint32_t number, const char* command, size_t size, bool byProbe,
                   uint32_t call, uint64_t at);
void encodeInto(Builder& out, const CommandFinished& finished);
void encodeAnswerInto(Builder& out, const Answer& answer);
// The names of one kName frame, from `names[first]` on: returns the index
// of the first name left for the next.
size_t encodeNamesInto(Builder& out, const std::vector<BoundedText>& names, size_t first);
void encodeEntryInto(Builder& out, EntryPoint entry);
bool decodeEntry(std::string_view payload, EntryPoint& entry);

}  // namespace probe::wire

#endif
