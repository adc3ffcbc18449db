// SPDX-License-Identifier: Apache-2.0
// What newer libstdc++ headers call that the libstdc++ of RHEL 7 and SLES 12
// (GLIBCXX_3.4.19) lacks, for old-ABI builds: each binary carries its own
// copy, local to it (the archive is linked with --exclude-libs), and binds
// to it, as the GCC toolsets of those systems do with their
// libstdc++_nonshared.a.
//  - std::__throw_out_of_range_fmt (GLIBCXX_3.4.20), from std::string's
//    inline members;
//  - std::runtime_error(const char*) (GLIBCXX_3.4.21, C++11), from the
//    exceptions of nlohmann-json in the probe.
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace std {

__attribute__((noreturn)) void __throw_out_of_range_fmt(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::out_of_range(std::string(text));
}

runtime_error::runtime_error(const char* what) : runtime_error(std::string(what)) {}

}  // namespace std
