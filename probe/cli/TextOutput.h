// Device names come from the volume manager and can hold any byte; these
// make them safe to show on a terminal, in a script's fields or in JSON,
// and lay out what the probe prints.
#ifndef MPIO_PROBE_TEXT_OUTPUT_H
#define MPIO_PROBE_TEXT_OUTPUT_H

#include <string>
#include <vector>

namespace probe {

// Control bytes and bytes above 0x7E as \xNN, a backslash as \\.
std::string printable(const std::string& raw);

// As printable, and a blank as \x20 too, so that a name is one field.
std::string rawField(const std::string& raw);

// Valid UTF-8 for a JSON string from which the exact bytes can be had back:
// a backslash and every byte that is not part of valid UTF-8 become \xNN
// (the JSON text then shows "\\xNN"); all else stays.
std::string jsonSafe(const std::string& raw);

struct DeviceRow {
    std::string device;
    std::vector<std::string> paths;
};

struct TableStyle {
    bool headings = true;
};

// One row per path, the device and its path count on its first row. A
// device name wider than the column stands on a line of its own, so one
// long name does not widen every row.
std::string deviceTable(const std::string& vendor, const std::vector<DeviceRow>& rows,
                        const TableStyle& style);

// One line per path, "DEVICE PATH"; a device without paths has a line of
// its own with "-" for the path.
std::string rawTable(const std::vector<DeviceRow>& rows);

}  // namespace probe

#endif
