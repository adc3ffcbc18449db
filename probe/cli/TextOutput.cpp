// SPDX-License-Identifier: Apache-2.0
#include "TextOutput.h"

#include <cstring>

#include "HexDigits.h"
#include "Utf8.h"

namespace probe {
namespace {

// Calls `emit(piece, length)` for each piece of the printable form of the
// `size` bytes at `raw`, in order; stops when `emit` returns false.
template <typename Emit>
void forEachPrintable(const char* raw, size_t size, Emit emit) {
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        char hex[4];
        bool more = true;
        if (raw[i] == '\\') {
            more = emit("\\\\", 2);
        } else if (byte < 0x20 || byte > 0x7E) {
            common::hexEscape(byte, hex);
            more = emit(hex, 4);
        } else {
            more = emit(raw + i, 1);
        }
        if (!more) {
            return;
        }
    }
}

}  // namespace

namespace {

// Whether `c` stands for itself in printable text: a byte of ASCII's
// printable range other than the backslash.
bool plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7E && c != '\\';
}

// `raw` printable into `out`, with a blank written as \x20 where
// `blanks` says so: each run of plain bytes appended whole.
void appendPrintable(std::string_view raw, bool blanks, std::string& out) {
    out.reserve(out.size() + raw.size());
    size_t run = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (plain(c) && !(blanks && c == ' ')) {
            continue;
        }
        out.append(raw.data() + run, i - run);
        if (c == '\\') {
            out += "\\\\";
        } else {
            common::appendHexEscape(static_cast<unsigned char>(c), out);
        }
        run = i + 1;
    }
    out.append(raw.data() + run, raw.size() - run);
}

}  // namespace

void appendPrintable(std::string_view raw, std::string& out) {
    appendPrintable(raw, false, out);
}

std::string printable(const std::string& raw) {
    std::string out;
    appendPrintable(raw, false, out);
    return out;
}

void printableInto(char* out, size_t size, const char* raw) {
    if (size == 0) {
        return;
    }
    size_t used = 0;
    forEachPrintable(raw, std::strlen(raw), [&](const char* piece, size_t length) {
        if (used + length >= size) {
            return false;
        }
        std::memcpy(out + used, piece, length);
        used += length;
        return true;
    });
    out[used] = '\0';
}

std::string rawField(const std::string& raw) {
    std::string out;
    appendPrintable(raw, true, out);
    return out;
}

void appendRawField(std::string_view raw, std::string& out) {
    appendPrintable(raw, true, out);
}

std::string jsonSafe(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        unsigned code = 0;
        const size_t length = raw[i] == '\\' ? 0 : common::utf8Sequence(raw, i, code);
        if (length == 0) {
            common::appendHexEscape(static_cast<unsigned char>(raw[i]), out);
            ++i;
        } else {
            out.append(raw, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace probe
