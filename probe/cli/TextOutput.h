// SPDX-License-Identifier: Apache-2.0
// Text from outside the probe (device names, the plug-in's error text, the
// loader's messages, command output) can hold any byte; these make it safe
// to show on a terminal, in a script's fields or in JSON.
#ifndef MPIO_PROBE_TEXT_OUTPUT_H
#define MPIO_PROBE_TEXT_OUTPUT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace probe {

// Control bytes and bytes above 0x7E as \xNN, a backslash as \\.
std::string printable(const std::string& raw);

// The same, appended to `out`.
void appendPrintable(std::string_view raw, std::string& out);

// The same into `out`, at most `size` - 1 bytes and a NUL, cut before an
// escape that would not fit. Allocates nothing: for signal handlers.
void printableInto(char* out, size_t size, const char* raw);

// As printable, and a blank as \x20 too, so that a name is one field.
std::string rawField(const std::string& raw);
void appendRawField(std::string_view raw, std::string& out);

// Valid UTF-8 for a JSON string from which the exact bytes can be had back:
// a backslash and every byte that is not part of valid UTF-8 become \xNN
// (the JSON text then shows "\\xNN"); all else stays.
std::string jsonSafe(const std::string& raw);

}  // namespace probe

#endif
