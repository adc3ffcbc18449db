// SPDX-License-Identifier: Apache-2.0
// The splitting of command output into lines, against a plain reference.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "OutputLines.h"

namespace {

// Byte-by-byte model: a NUL ends the text, empty lines vanish, and a last line without a newline
// still counts, so "a\n\nb\0c" gives {"a", "b"}.
LineList referenceSplit(const std::string& output) {
    LineList lines;
    std::string current;
    for (const char c : output) {
        if (c == '\0') {
            break;
        }
        if (c == '\n') {
            if (!current.empty()) {
                lines.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        lines.push_back(current);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    // The seeded entry shows that appendOutputLines adds behind what the list already holds; it is
    // dropped before the comparison because the reference starts from an empty list.
    LineList lines{"earlier"};
    appendOutputLines(output, lines);
    FUZZ_CHECK(!lines.empty() && lines.front() == "earlier");
    lines.erase(lines.begin());
    FUZZ_CHECK(lines == referenceSplit(output));
    return 0;
}
