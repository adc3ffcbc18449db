// SPDX-License-Identifier: Apache-2.0
// A host runtime that is not the project's: the smallest PemraProcess::system
// a host might ship, written against the published headers alone, for the
// probe's trace to prove it works with any runtime. It captures standard
// output through popen and standard error through a temporary file.
// Two switches in the environment make it misbehave for the tests:
// MINIMAL_RUNTIME_HANG never returns from a call, and MINIMAL_RUNTIME_ECHO
// adds the call's number and flag to its output.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "PemraException.h"
#include "PemraProcess.h"

PemraException::PemraException(const char* where, const char* message, const char* file, int line,
                               int code)
    : where_(where), message_(message), file_(file), line_(line), code_(code) {}
PemraException::PemraException(const PemraException& other) = default;
PemraException& PemraException::operator=(const PemraException& other) = default;
PemraException::~PemraException() = default;
const char* PemraException::getWhere() const {
    return where_.c_str();
}
const char* PemraException::getFile() const {
    return file_.c_str();
}
int PemraException::getLine() const {
    return line_;
}
int PemraException::getCode() const {
    return code_;
}

int32_t PemraProcess::system(const char* command, std::string* output, std::string* errorOutput,
                             int32_t number, bool flag) {
    if (std::getenv("MINIMAL_RUNTIME_HANG") != nullptr) {
        for (;;) {
            pause();
        }
    }
    if (std::getenv("MINIMAL_RUNTIME_ECHO") != nullptr) {
        output->append("number=" + std::to_string(number) + " flag=" + (flag ? "1" : "0") + "\n");
    }
    char errors[] = "/tmp/minimal-runtime.XXXXXX";
    const int fd = mkstemp(errors);
    if (fd < 0) {
        return -1;
    }
    close(fd);
    const std::string line = std::string("( ") + command + " ) 2>" + errors;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        unlink(errors);
        return -1;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output->append(buffer, got);
    }
    const int status = pclose(pipe);
    std::ifstream in(errors);
    std::ostringstream text;
    text << in.rdbuf();
    errorOutput->append(text.str());
    unlink(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
