// SPDX-License-Identifier: Apache-2.0
// The hop every command of the plug-in takes, in the plug-in's process.
// The plug-in's PemraProcess::system binds at load time to the program's
// own definition (SystemDefinition.cpp); each call is reported to the
// command sink and forwarded to the definition of the same string ABI in
// the runtime the plug-in loaded, found among the loaded libraries, or
// answered by the sink itself when it replays a capture. Calls may come
// from several threads at once, and from the plug-in's initialisers before
// dlopen has returned: the runtime is then found at the first call.
#ifndef MPIO_PROBE_RUNNER_HOP_H
#define MPIO_PROBE_RUNNER_HOP_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace probe {

// Where the hop reports the commands; called on the plug-in's threads.
class CommandSink {
  public:
    virtual ~CommandSink() = default;
    // A command begins; returns its number for the calls below.
    virtual uint32_t started(const char* command) = 0;
    // True when the sink answers the command in place of the runtime: its
    // output, error text and result.
    virtual bool answers(uint32_t number, const char* command, std::string& output,
                         std::string& error, int32_t& result) = 0;
    virtual void finished(uint32_t number, int32_t result, const char* output, size_t outputSize,
                          const char* error, size_t errorSize) = 0;
};

// The sink for every later command; null reports nothing.
void routeCommands(CommandSink* sink);

// Once the plug-in at `pluginFile` is loaded: the runtime file whose
// PemraProcess::system its calls reach. False when no loaded library
// defines the one of the string ABI the plug-in needs, or any at all.
bool bindRunner(const std::string& pluginFile, std::string& runtimePath, std::string& problem);

}  // namespace probe

#endif
