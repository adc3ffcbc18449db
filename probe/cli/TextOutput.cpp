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

std::string printable(const std::string& raw) {
    std::string out;
    forEachPrintable(raw.data(), raw.size(), [&](const char* piece, size_t length) {
        out.append(piece, length);
        return true;
    });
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
    for (const char c : printable(raw)) {
        out += c == ' ' ? std::string("\\x20") : std::string(1, c);
    }
    return out;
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
