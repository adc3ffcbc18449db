// SPDX-License-Identifier: Apache-2.0
#include "PercentCoding.h"

#include "HexDigits.h"

namespace vxsim {

// Converts between raw bytes and a form without blanks, control or non-ASCII bytes. Since '%' is
// itself encoded, percentDecode gives back exactly what percentEncode was given: "a b%" becomes
// "a%20b%25" and back.
std::string percentEncode(const std::string& raw) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : raw) {
        // A plain char may be negative for bytes from 0x80, which would spoil the index into
        // kDigits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && c != '%') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0xF];
        }
    }
    return encoded;
}

std::string percentDecode(const std::string& encoded) {
    if (encoded.find('%') == std::string::npos) {
        return encoded;
    }
    std::string raw;
    for (size_t i = 0; i < encoded.size(); ++i) {
        // Both digits must lie inside the text, so "a%4" comes out unchanged.
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            const int high = common::hexValue(encoded[i + 1]);
            const int low = common::hexValue(encoded[i + 2]);
            if (high >= 0 && low >= 0) {
                raw += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        raw += encoded[i];
    }
    return raw;
}

}  // namespace vxsim
