// SPDX-License-Identifier: Apache-2.0
#include "Utf8.h"

namespace common {

// `at` must be below text.size(): at the end the string's null would read as a one-byte sequence.
// `codePoint` may be overwritten even when 0 is returned.
size_t utf8Sequence(const std::string& text, size_t at, unsigned& codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    unsigned minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // C0 and C1 could only start overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // E0 80 80 decodes to 0, below its minimum 0x800, so it is refused.
    return codePoint < minimum || codePoint > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace common
