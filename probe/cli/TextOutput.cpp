#include "TextOutput.h"

#include <algorithm>
#include <cstdio>

namespace probe {
namespace {

// Wide enough for the volume manager's longest usual names
// (/dev/vx/dmp/emc_clariion0_1234 and the like).
constexpr size_t kMaxDeviceColumn = 40;

std::string hexEscape(unsigned char byte) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
    return buffer;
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

std::string pad(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string padLeft(const std::string& text, size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace

std::string printable(const std::string& raw) {
    std::string out;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte > 0x7E) {
            out += hexEscape(byte);
        } else {
            out += c;
        }
    }
    return out;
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
            out += hexEscape(static_cast<unsigned char>(raw[i]));
            ++i;
        } else {
            out.append(raw, i, length);
            i += length;
        }
    }
    return out;
}

std::string deviceTable(const std::string& vendor, const std::vector<DeviceRow>& rows,
                        const TableStyle& style) {
    const std::string deviceHeader = "MULTIPATH DEVICE";
    const std::string countHeader = "PATHS";
    size_t width = deviceHeader.size();
    for (const DeviceRow& row : rows) {
        width = std::max(width, std::min(printable(row.device).size(), kMaxDeviceColumn));
    }

    std::string out;
    if (style.headings) {
        out += "Vendor: " + printable(vendor) + "\n\n";
        out += pad(deviceHeader, width) + "  " + countHeader + "  PATH\n";
    }
    for (const DeviceRow& row : rows) {
        std::string device = printable(row.device);
        if (device.size() > width) {
            out += device + "\n";
            device.clear();
        }
        const std::string count = padLeft(std::to_string(row.paths.size()), countHeader.size());
        if (row.paths.empty()) {
            out += pad(device, width) + "  " + count + "\n";
        }
        for (size_t i = 0; i < row.paths.size(); ++i) {
            out += pad(i == 0 ? device : "", width) + "  " +
                   (i == 0 ? count : std::string(countHeader.size(), ' ')) + "  " +
                   printable(row.paths[i]) + "\n";
        }
    }
    if (style.headings) {
        out += "\n" + std::to_string(rows.size()) +
               (rows.size() == 1 ? " multipath device\n" : " multipath devices\n");
    }
    return out;
}

std::string rawTable(const std::vector<DeviceRow>& rows) {
    std::string out;
    for (const DeviceRow& row : rows) {
        if (row.paths.empty()) {
            out += rawField(row.device) + " -\n";
        }
        for (const std::string& path : row.paths) {
            out += rawField(row.device) + " " + rawField(path) + "\n";
        }
    }
    return out;
}

}  // namespace probe
