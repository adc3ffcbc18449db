// SPDX-License-Identifier: Apache-2.0
#include "LeadingNumber.h"

#include <limits>

namespace {
bool isCSpace(char c) {
    // The range covers codes 9 to 13: tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

int32_t leadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    // Only one sign is taken, so "+-5" stops at the "-" and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated as a magnitude that stops growing one past INT32_MAX, which
    // is enough to saturate either way.
    const int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // Capping at each digit keeps the next multiplication far inside 64 bits, however long the
        // digit run is.
        if (magnitude > limit) {
            magnitude = limit;
        }
    }
    const int64_t value = negative ? -magnitude : magnitude;
    // Only the positive side needs this check: "2147483648" becomes 2147483647, while
    // "-2147483648" fits exactly and reaches the cast unchanged.
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}
