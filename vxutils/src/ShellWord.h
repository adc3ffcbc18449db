// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_SHELL_WORD_H
#define VXDMP_SHELL_WORD_H

#include <string>

// `text` as one single-quoted shell word, every single quote inside written
// as '\'' so that the shell neither splits nor expands it.
std::string quoteShellWord(const std::string& text);

#endif
