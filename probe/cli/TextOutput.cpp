// SPDX-License-Identifier: Apache-2.0
#include "TextOutput.h"

#include <cstring>

namespace probe {
namespace {

// "\xNN" for `byte`, in `hex` (four characters, no NUL).
void hexEscape(unsigned char byte, char* hex) {
    static const char kDigits[] = "0123456789abcdef";
    hex[0] = '\\';
    hex[1] = 'x';
    hex[2] = kDigits[byte >> 4];
    hex[3] = kDigits[byte & 0xF];
}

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
            hexEscape(byte, hex);
            more = emit(hex, 4);
        } else {
            more = emit(raw + i, 1);
        }
        if (!more) {
            return;
        }
    }
}

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0.
size_t utf8Length(const std::string& s, size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t length = 0;
    unsigned minimum = 0;
    unsigned codePoint = 0;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return (codePoint < minimum || codePoint > 0x10FFFF || surrogate) ? 0 : length;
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
        const size_t length = raw[i] == '\\' ? 0 : utf8Length(raw, i);
        if (length == 0) {
            char hex[4];
            hexEscape(static_cast<unsigned char>(raw[i]), hex);
            out.append(hex, 4);
            ++i;
        } else {
            out.append(raw, i, length);
            i += length;
        }
    }
    return out;
}

}  // namespace probe
