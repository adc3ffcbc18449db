// SPDX-License-Identifier: Apache-2.0
// The host runtime's process runner.
#ifndef PEMRA_PROCESS_H
#define PEMRA_PROCESS_H

#include <cstdint>
#include <string>

#ifndef PEMRA_API
#define PEMRA_API __attribute__((visibility("default")))
#endif

class PEMRA_API PemraProcess {
  public:
    // Runs `command` with `/bin/sh -c` and returns once it has finished.
    // `output` receives the command's standard output and `errorOutput` its
    // standard error, byte for byte; both are appended to. The result is 0
    // only when the shell exited with status 0; a non-zero exit status, a
    // death by signal, or a shell that could not be started gives a non-zero
    // result (in the last case `errorOutput` says why). `number` and `flag`
    // are reserved: callers pass 0 and false.
    //
    // Safe to call from several threads at once, whatever the host does
    // with SIGCHLD: where it ignores it or handles it itself (a handler that
    // reaps every child included), the shell reports the status on a pipe
    // of its own, at the cost of one more shell per command.
    static int32_t system(const char* command, std::string* output, std::string* errorOutput,
                          int32_t number, bool flag);
};

#endif
