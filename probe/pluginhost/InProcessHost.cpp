// SPDX-License-Identifier: Apache-2.0
#include "InProcessHost.h"

#include "EntryCalls.h"
#include "Listing.h"

namespace probe {
namespace {

// Both listings share this path: one EntryCalls object makes the call of each round, and
// collectListing decides whether another round is needed and with what capacity.
Outcome listing(const Plugin& plugin, EntryPoint entry, const std::string& device,
                std::vector<std::string>& names) {
    EntryCalls calls(plugin);
    return collectListing(
        entry,
        [&](int32_t capacity, bool exact, Answer& answer, Outcome&) {
            answer = calls.listing(entry, device, capacity, exact);
            // The lambda reports an answer every time and leaves the Outcome it is given
            // untouched, so collectListing ends by judgeListing's verdict or by running out of
            // rounds.
            return true;
        },
        names);
}

}  // namespace

Outcome listDevices(const Plugin& plugin, std::vector<std::string>& devices) {
    return listing(plugin, EntryPoint::getMPIODevices, "", devices);
}

Outcome listPaths(const Plugin& plugin, const std::string& device,
                  std::vector<std::string>& paths) {
    return listing(plugin, EntryPoint::getUnderlyingDevices, device, paths);
}

Outcome askMultipath(const Plugin& plugin, const std::string& device, bool& multipath) {
    EntryCalls calls(plugin);
    // The raw Answer goes straight to its judge, which writes `multipath` itself, so the caller
    // reads false there after a failure.
    return judgeMultipath(calls.multipath(device), multipath);
}

Outcome takeOffline(const Plugin& plugin, const std::string& device) {
    EntryCalls calls(plugin);
    return judgeOffline(calls.offline(device));
}

Outcome vendorName(const Plugin& plugin, std::string& vendor) {
    EntryCalls calls(plugin);
    return judgeVendorName(calls.vendorName(), vendor);
}

}  // namespace probe
