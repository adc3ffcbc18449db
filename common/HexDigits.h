// SPDX-License-Identifier: Apache-2.0
// Hexadecimal digits as the escapes of the probe and the simulator write
// and read them.
#ifndef COMMON_HEX_DIGITS_H
#define COMMON_HEX_DIGITS_H

#include <string>

namespace common {

// The value of a hexadecimal digit of either case, or -1.
inline int hexValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The same for a lower-case digit only, as the escapes "\xNN" are written:
// a reader of what it wrote takes nothing else.
inline int lowerHexValue(char c) {
    return c >= 'A' && c <= 'F' ? -1 : hexValue(c);
}

// "\xNN" for `byte`, lower-case, into the four characters at `out`.
inline void hexEscape(unsigned char byte, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = kDigits[byte >> 4];
    out[3] = kDigits[byte & 0xF];
}

inline void appendHexEscape(unsigned char byte, std::string& out) {
    char escape[4];
    hexEscape(byte, escape);
    out.append(escape, sizeof escape);
}

}  // namespace common

#endif
