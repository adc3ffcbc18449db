// SPDX-License-Identifier: Apache-2.0
// The rule by which a name stands in a command line as one shell word: in
// single quotes, each single quote inside written as '\''. Header-only, so
// that the command layer and hosts of our own (the probe) share it in
// whichever string ABI each is built.
#ifndef VERITASDMP_SHELL_QUOTING_H
#define VERITASDMP_SHELL_QUOTING_H

#include <string>

namespace vxdmp {

inline std::string quotedShellWord(const std::string& text) {
    std::string word;
    word.reserve(text.size() + 2);
    word += '\'';
    for (const char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    word += '\'';
    return word;
}

}  // namespace vxdmp

#endif
