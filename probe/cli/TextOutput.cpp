// SPDX-License-Identifier: Apache-2.0
#include "TextOutput.h"

#include <algorithm>
#include <cstdint>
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

// Whether each byte stands for itself in printable text: ASCII's printable
// range other than the backslash. A table, since every byte of every name
// shown is looked up.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int byte = 0x20; byte <= 0x7E; ++byte) {
            plain[byte] = byte != '\\';
        }
    }
};
constexpr PlainBytes kPlain;

// Whether none of the eight bytes of `word` needs an escape: each within
// ASCII's printable range (above the blank where `Blanks` says so), none
// DEL or a backslash. Each test says exactly whether any byte has it.
template <bool Blanks>
bool plainWord(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    const auto anyZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const uint64_t anyBelow = (word - kOnes * (Blanks ? 0x21 : 0x20)) & ~word & kHigh;
    return ((word & kHigh) | anyBelow | anyZero(word ^ (kOnes * 0x7F)) |
            anyZero(word ^ (kOnes * '\\'))) == 0;
}

// `raw` printable into `out`, with a blank written as \x20 where `Blanks`
// says so: each run of plain bytes appended whole, and found eight bytes
// at a time, since every name shown is scanned.
template <bool Blanks>
void appendPrintable(std::string_view raw, std::string& out) {
    out.reserve(out.size() + raw.size());
    size_t run = 0;
    for (size_t i = 0; i < raw.size();) {
        if (raw.size() - i >= sizeof(uint64_t)) {
            uint64_t word = 0;
            std::memcpy(&word, raw.data() + i, sizeof word);
            if (plainWord<Blanks>(word)) {
                i += sizeof word;
                continue;
            }
        }
        // Byte by byte, to the end of the word that held one to escape.
        const size_t end = std::min(raw.size(), i + sizeof(uint64_t));
        for (; i < end; ++i) {
            const char c = raw[i];
            if (kPlain.plain[static_cast<unsigned char>(c)] && !(Blanks && c == ' ')) {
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
    }
    out.append(raw.data() + run, raw.size() - run);
}

}  // namespace

void appendPrintable(std::string_view raw, std::string& out) {
    appendPrintable<false>(raw, out);
}

std::string printable(const std::string& raw) {
    std::string out;
    appendPrintable<false>(raw, out);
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
    appendPrintable<true>(raw, out);
    return out;
}

void appendRawField(std::string_view raw, std::string& out) {
    appendPrintable<true>(raw, out);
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
