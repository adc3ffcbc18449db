// SPDX-License-Identifier: Apache-2.0
#include "HostedCalls.h"

#include "Listing.h"

namespace probe {
namespace {

Outcome listing(PluginProcess& host, EntryPoint entry, const std::string& device,
                std::vector<std::string>& names) {
    return collectListing(
        entry,
        [&](int32_t capacity, bool exact, Answer& answer, Outcome& unanswered) {
            if (!host.call(wire::CallRequest{entry, device, capacity, exact}, answer)) {
                unanswered = host.ending();
                return false;
            }
            return true;
        },
        names);
}

// One call of an entry point without buffers, or the reason none came.
bool single(PluginProcess& host, EntryPoint entry, const std::string& device, Answer& answer,
            Outcome& unanswered) {
    if (!host.call(wire::CallRequest{entry, device, 0, false}, answer)) {
        unanswered = host.ending();
        return false;
    }
    return true;
}

}  // namespace

Outcome listDevices(PluginProcess& host, std::vector<std::string>& devices) {
    return listing(host, EntryPoint::getMPIODevices, "", devices);
}

Outcome listPaths(PluginProcess& host, const std::string& device, std::vector<std::string>& paths) {
    return listing(host, EntryPoint::getUnderlyingDevices, device, paths);
}

Outcome askMultipath(PluginProcess& host, const std::string& device, bool& multipath) {
    Answer answer;
    Outcome unanswered;
    return single(host, EntryPoint::isMPIODevice, device, answer, unanswered)
               ? judgeMultipath(answer, multipath)
               : unanswered;
}

Outcome takeOffline(PluginProcess& host, const std::string& device) {
    Answer answer;
    Outcome unanswered;
    return single(host, EntryPoint::deleteMPIODevice, device, answer, unanswered)
               ? judgeOffline(answer)
               : unanswered;
}

Outcome vendorName(PluginProcess& host, std::string& vendor) {
    Answer answer;
    Outcome unanswered;
    return single(host, EntryPoint::getVendorName, "", answer, unanswered)
               ? judgeVendorName(answer, vendor)
               : unanswered;
}

}  // namespace probe
