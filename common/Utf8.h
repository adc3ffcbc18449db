// SPDX-License-Identifier: Apache-2.0
// The one reader of UTF-8 sequences: what the terminal escapes, the JSON
// text and the capture format each decide on a code point they read here.
#ifndef COMMON_UTF8_H
#define COMMON_UTF8_H

#include <cstddef>
#include <string>

namespace common {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for
// an ASCII byte), with its code point in `codePoint`; 0 where the bytes
// there are no such sequence: a stray or overlong form, a surrogate, a
// code point beyond U+10FFFF, or a sequence cut short by the end.
size_t utf8Sequence(const std::string& text, size_t at, unsigned& codePoint);

}  // namespace common

#endif
