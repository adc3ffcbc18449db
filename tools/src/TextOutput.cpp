/*
 * Turns raw byte strings into terminal text, JSON and an aligned table. printable reduces its
 * input to ASCII, while jsonString asks utf8Length at a high byte whether a whole sequence can
 * pass. jsonArray and deviceTable escape through these two, so callers hand over raw names;
 * escaping them beforehand would double the backslashes. The functions share no state.
 */
#include "TextOutput.h"

#include <algorithm>
#include <cstdio>

namespace probe {
namespace {

std::string hexEscape(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0.
size_t utf8Length(const std::string& s, size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t length = 0;
    // The smallest code point that needs this length; a lower one is an overlong form. E0 80 80
    // decodes to 0, below 0x800, and is refused.
    unsigned minimum = 0;
    unsigned codePoint = 0;
    // C0 and C1 could start only overlong forms, and F5 upward only values past 0x10FFFF, so they
    // do not count as lead bytes.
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
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, which is
        // above 0x800, so the length is 3.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return (codePoint < minimum || codePoint > 0x10FFFF || surrogate) ? 0 : length;
}

}  // namespace

std::string printable(const std::string& raw) {
    std::string out;
    for (const char c : raw) {
        // char may be signed; without the cast 0xE9 could turn negative and not print as \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            // Doubled so that a name holding the four characters \x41 cannot be mistaken for an
            // escaped byte.
            out += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            out += hexEscape("\\x%02x", byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::string jsonString(const std::string& raw) {
    std::string out = "\"";
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else if (const size_t length = byte >= 0x80 ? utf8Length(raw, i) : 0) {
            out.append(raw, i, length);
            // The loop's own ++i accounts for the remaining byte.
            i += length - 1;
        } else {
            out += hexEscape("\\u%04x", byte);
        }
    }
    return out + "\"";
}

std::string jsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? ", " : "") + jsonString(items[i]);
    }
    return out + "]";
}

std::string deviceTable(const std::string& vendor, const std::vector<DeviceRow>& rows) {
    const std::string deviceHeader = "MULTIPATH DEVICE";
    const std::string countHeader = "PATHS";
    size_t width = deviceHeader.size();
    for (const DeviceRow& row : rows) {
        // Measured after escaping, as one raw byte can take four columns. The header's 16
        // characters are the least width.
        width = std::max(width, printable(row.device).size());
    }
    auto pad = [](const std::string& text, size_t w) {
        // The comparison guards the unsigned subtraction; text wider than the column is left
        // whole.
        return text + std::string(w > text.size() ? w - text.size() : 0, ' ');
    };
    auto padLeft = [](const std::string& text, size_t w) {
        return std::string(w > text.size() ? w - text.size() : 0, ' ') + text;
    };

    std::string out = "Vendor: " + printable(vendor) + "\n\n";
    out += pad(deviceHeader, width) + "  " + countHeader + "  PATH\n";
    for (const DeviceRow& row : rows) {
        const std::string count = std::to_string(row.paths.size());
        if (row.paths.empty()) {
            // The loop below prints nothing without paths, so this row keeps the device visible,
            // with a count of 0.
            out += pad(printable(row.device), width) + "  " + padLeft(count, countHeader.size()) +
                   "\n";
        }
        for (size_t i = 0; i < row.paths.size(); ++i) {
            // A device with paths sda and sdb shows its name and 2 beside sda, and blanks beside
            // sdb.
            const std::string device = i == 0 ? printable(row.device) : "";
            const std::string shownCount = i == 0 ? count : "";
            out += pad(device, width) + "  " + padLeft(shownCount, countHeader.size()) + "  " +
                   printable(row.paths[i]) + "\n";
        }
    }
    out += "\n" + std::to_string(rows.size()) +
           (rows.size() == 1 ? " multipath device\n" : " multipath devices\n");
    return out;
}

}  // namespace probe
