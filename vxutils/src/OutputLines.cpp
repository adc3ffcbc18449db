// SPDX-License-Identifier: Apache-2.0
#include "OutputLines.h"

#include <cstring>

// Splits captured command output into lines, scanning a view and copying only the pieces it keeps.
// Text after the last line feed still counts as a line, and entries already in the list stay.
void appendOutputLines(std::string_view output, LineList& lines) {
    if (const void* nul = std::memchr(output.data(), '\0', output.size())) {
        output =
            output.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - output.data()));
    }
    const char* cursor = output.data();
    const char* const end = cursor + output.size();
    while (cursor < end) {
        const void* found = std::memchr(cursor, '\n', static_cast<size_t>(end - cursor));
        const char* lineEnd = found != nullptr ? static_cast<const char*>(found) : end;
        // Adjacent line feeds give an empty piece, which is skipped: "a\n\nb" adds just "a" and
        // "b".
        if (lineEnd != cursor) {
            lines.emplace_back(cursor, lineEnd);
        }
        cursor = lineEnd + 1;
    }
}
