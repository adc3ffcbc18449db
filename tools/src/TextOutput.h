// Device names come from the volume manager and can hold any byte; these
// make them safe to show on a terminal or to put in JSON.
#ifndef MPIO_PROBE_TEXT_OUTPUT_H
#define MPIO_PROBE_TEXT_OUTPUT_H

#include <string>
#include <vector>

namespace probe {

// Control bytes and bytes above 0x7E as \xNN, a backslash as \\.
std::string printable(const std::string& raw);

// A JSON string literal, quotes included. Valid UTF-8 passes through; any
// other byte above 0x7F becomes the code point of the same value.
std::string jsonString(const std::string& raw);

std::string jsonArray(const std::vector<std::string>& items);

struct DeviceRow {
    std::string device;
    std::vector<std::string> paths;
};

// One row per path, the device and its path count on its first row.
std::string deviceTable(const std::string& vendor, const std::vector<DeviceRow>& rows);

}  // namespace probe

#endif
