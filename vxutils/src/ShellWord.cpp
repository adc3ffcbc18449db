// SPDX-License-Identifier: Apache-2.0
#include "ShellWord.h"

#include "ShellQuoting.h"

// Forwards to the shared header rule, so quoting is defined once.
std::string quoteShellWord(const std::string& text) {
    return vxdmp::quotedShellWord(text);
}
