// SPDX-License-Identifier: Apache-2.0
#include "HostedCalls.h"

#include <algorithm>

#include "Listing.h"

namespace probe {
namespace {

// Lends collectListing its round trip: for each capacity it asks for, one request with a single
// device goes to the host. PluginProcess::awaitAnswer refuses a reply whose capacity is above the
// one asked, or differs from it when `exact` is set.
Outcome listing(PluginProcess& host, EntryPoint entry, const std::string& device,
                std::vector<std::string>& names) {
    return collectListing(
        entry,
        [&](int32_t capacity, bool exact, Answer& answer, Outcome& unanswered) {
            if (!host.call(wire::CallRequest{entry, {device}, capacity, exact}, answer)) {
                // False tells collectListing that no answer came; the reason travels in
                // `unanswered`, apart from any judgement of an answer.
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
    // The capacity must be 0 here: for an entry that lists nothing, awaitAnswer takes an answer
    // with any other capacity as garbled.
    if (!host.call(wire::CallRequest{entry, {device}, 0, false}, answer)) {
        unanswered = host.ending();
        return false;
    }
    return true;
}

}  // namespace

Outcome listDevices(PluginProcess& host, std::vector<std::string>& devices) {
    // The request still carries one device, with an empty name.
    return listing(host, EntryPoint::getMPIODevices, "", devices);
}

Outcome listPaths(PluginProcess& host, const std::string& device, std::vector<std::string>& paths) {
    return listing(host, EntryPoint::getUnderlyingDevices, device, paths);
}

namespace {

// The callers step forward by the size of this batch alone, so it must hold at least one device
// while `first` is below devices.size(), or their loops would not end.
std::vector<std::string> nextBatch(const std::vector<std::string>& devices, size_t first) {
    const auto from = devices.begin() + static_cast<std::ptrdiff_t>(first);
    return std::vector<std::string>(
        from, from + static_cast<std::ptrdiff_t>(wire::itemsInOneRequest(devices, first)));
}

}  // namespace

Outcome listEachPaths(PluginProcess& host, const std::vector<std::string>& devices,
                      std::vector<DevicePaths>& each, unsigned jobs, Progress& progress) {
    // Entries stand at the same index as their devices, and those not reached before the host ends
    // keep their default.
    each.assign(devices.size(), DevicePaths{});
    constexpr EntryPoint kEntry = EntryPoint::getUnderlyingDevices;
    size_t done = 0;
    for (size_t first = 0; first < devices.size();) {
        wire::CallRequest request{kEntry, nextBatch(devices, first), kMaxEntries, false, jobs};
        const size_t count = request.devices.size();
        std::vector<size_t> wantMore;
        const bool answered = host.callEach(request, [&](size_t i, Answer& answer) {
            int32_t wanted = 0;
            // `i` counts within the batch: with `first` at 100, answer 3 belongs to each[103].
            DevicePaths& device = each[first + i];
            device.outcome = judgeListing(kEntry, answer, device.paths, wanted);
            if (device.outcome.ok && wanted > 0) {
                // Only noted here and asked once callEach has returned, so that no second request
                // starts inside its callback. The device is not yet counted as done: of three
                // devices with one noted, progress stands at 2 until the later loop brings it to
                // 3.
                wantMore.push_back(first + i);
            } else {
                progress.advanced(++done);
            }
        });
        if (!answered) {
            return host.ending();
        }
        // A device with more paths than were offered is asked again, alone.
        for (const size_t i : wantMore) {
            each[i].outcome = listPaths(host, devices[i], each[i].paths);
            // A failure with the host still there is the device's own: it stays in its entry and
            // the rest go on.
            if (!each[i].outcome.ok && host.ended()) {
                return host.ending();
            }
            progress.advanced(++done);
        }
        first += count;
    }
    return Outcome{};
}

// Works in batches as listEachPaths does, but without a second pass: no names are offered room, so
// each answer is final and counts as progress at once.
Outcome askEachMultipath(PluginProcess& host, const std::vector<std::string>& devices,
                         std::vector<DeviceMultipath>& each, unsigned jobs, Progress& progress) {
    each.assign(devices.size(), DeviceMultipath{});
    size_t done = 0;
    for (size_t first = 0; first < devices.size();) {
        wire::CallRequest request{EntryPoint::isMPIODevice, nextBatch(devices, first), 0, false,
                                  jobs};
        const size_t count = request.devices.size();
        const bool answered = host.callEach(request, [&](size_t i, const Answer& answer) {
            DeviceMultipath& device = each[first + i];
            device.outcome = judgeMultipath(answer, device.multipath);
            progress.advanced(++done);
        });
        if (!answered) {
            return host.ending();
        }
        first += count;
    }
    return Outcome{};
}

// `multipath` is handed to the judge only when an answer came; otherwise it keeps the caller's
// value.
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
