// SPDX-License-Identifier: Apache-2.0
// A quoted device name goes through /bin/sh and must come back as exactly
// one argument holding the very bytes of the name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "PemraProcess.h"
#include "ShellWord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A command line is C text: a name can hold any byte but NUL.
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.substr(0, name.find('\0'));

    const std::string command = "set -- " + quoteShellWord(name) + "; printf '%s|%s' \"$#\" \"$1\"";
    std::string output;
    std::string errorOutput;
    const int32_t result = PemraProcess::system(command.c_str(), &output, &errorOutput, 0, false);
    if (!errorOutput.empty()) {
        std::fprintf(stderr, "shell said: %s\n", errorOutput.c_str());
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(errorOutput.empty());
    FUZZ_CHECK(output == "1|" + name);
    return 0;
}
