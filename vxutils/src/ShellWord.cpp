// SPDX-License-Identifier: Apache-2.0
#include "ShellWord.h"

std::string quoteShellWord(const std::string& text) {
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
