// libstdc++ 4.9 (GLIBCXX_3.4.20) added std::__throw_out_of_range_fmt, which
// the inline std::string members of later headers call. The libstdc++ of
// RHEL 7 and SLES 12 stops at GLIBCXX_3.4.19, so old-ABI builds carry their
// own hidden copy and bind to it instead, as the GCC toolsets of those
// systems do with their libstdc++_nonshared.a.
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace std {

__attribute__((noreturn, visibility("hidden"))) void __throw_out_of_range_fmt(const char* format,
                                                                              ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::out_of_range(std::string(text));
}

}  // namespace std
