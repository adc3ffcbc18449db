// SPDX-License-Identifier: Apache-2.0
#include "InterfaceRules.h"

#include <utility>

#include "EntryCalls.h"
#include "VeritasDMP.h"

namespace probe {
namespace {

// The one negative result that the listing and offline rules accept as a reported failure. Other
// negative results are breaches.
constexpr int32_t kFailed = -1;

// Whatever ended the call other than a return.
bool endedOtherwise(EntryPoint entry, const Answer& answer, Outcome& outcome) {
    const char* const name = entryPointName(entry);
    switch (answer.end) {
        case Answer::End::returned:
            // Only this end lets a judge go on to the result, the count and the texts.
            return false;
        case Answer::End::threw:
            // A throw counts as a breach, while the two memory cases below leave brokeInterface
            // false: running out of memory is a failure, not a broken rule.
            outcome = brokenInterface(name, "threw an exception of type " + answer.thrownType);
            return true;
        case Answer::End::outOfMemory:
            outcome = failedWith(std::string("out of memory in ") + name);
            return true;
        case Answer::End::noBuffers:
            // Leaves the switch for the shared ending below, which names the capacity that could
            // not be offered.
            break;
    }
    outcome = failedWith("out of memory: cannot offer " + std::to_string(answer.capacity) +
                         " buffers to " + name);
    return true;
}

// A failure's result with the text that must come with it.
Outcome failure(const std::string& entryPoint, const BoundedText& error) {
    // This test comes first because a text without its end is not quoted. The message gives the
    // size of the buffer instead.
    if (!error.terminated) {
        return brokenInterface(entryPoint,
                               "failed with an error text that has no terminating NUL in " +
                                   std::to_string(MAXMPIOERRORLEN) + " bytes");
    }
    // A failure must say why, so -1 with an empty text becomes a breach rather than an Outcome
    // with a blank error.
    if (error.bytes.empty()) {
        return brokenInterface(entryPoint, "failed without an error text");
    }
    return failedWith(error.bytes);
}

}  // namespace

// The advice and timedOut fields keep their defaults, empty and false; a caller that needs them
// sets them on the returned Outcome.
Outcome failedWith(const std::string& error, bool brokeInterface) {
    Outcome outcome;
    outcome.ok = false;
    outcome.error = error;
    outcome.brokeInterface = brokeInterface;
    return outcome;
}

// The entry point and `what` are joined by a space, so `what` must read as a predicate:
// "getVendorName" and "returned a null pointer" give "the plug-in broke the interface:
// getVendorName returned a null pointer".
Outcome brokenInterface(const std::string& entryPoint, const std::string& what) {
    return failedWith(std::string(kInterfaceBroken) + entryPoint + " " + what, true);
}

// The result chooses the case: -1 is a failure, other negatives are breaches, 0 means the entries
// fitted, and a positive result asks for that many buffers. `names` is written only when the
// entries fitted and every check passed.
Outcome judgeListing(EntryPoint entry, Answer& answer, std::vector<std::string>& names,
                     int32_t& wanted) {
    const char* const name = entryPointName(entry);
    // Zero tells collectListing to stop. It must be set before the first return, since `wanted` is
    // meaningful only when the plug-in asks for more buffers.
    wanted = 0;
    Outcome outcome;
    if (endedOtherwise(entry, answer, outcome)) {
        return outcome;
    }
    const int32_t capacity = answer.capacity;
    // Must precede the general test for negatives, which would otherwise report an ordinary
    // failure as a breach.
    if (answer.result == kFailed) {
        return failure(name, answer.error);
    }
    if (answer.result < 0) {
        return brokenInterface(name, "returned " + std::to_string(answer.result) +
                                         ", which is neither a count nor -1");
    }
    if (answer.result == 0) {
        // Both ends of the range are valid: 0 is an empty listing and a count equal to the
        // capacity is a full one. With 256 buffers, 256 passes and 257 is a breach.
        if (answer.count < 0 || answer.count > capacity) {
            return brokenInterface(name, "stored a count of " + std::to_string(answer.count) +
                                             " for " + std::to_string(capacity) + " buffers");
        }
        // A negative value means no address was replaced; otherwise it is the index of the buffer.
        if (answer.replacedAddress >= 0) {
            return brokenInterface(name, "replaced the address of buffer " +
                                             std::to_string(answer.replacedAddress) +
                                             " with one of its own");
        }
        // All texts are checked before any is moved, so a bad one at the end leaves the caller's
        // `names` as it was.
        for (size_t i = 0; i < answer.names.size(); ++i) {
            if (!answer.names[i].terminated) {
                return brokenInterface(name, "left buffer " + std::to_string(i) +
                                                 " without a terminating NUL in " +
                                                 std::to_string(MAXMPIOPATHLEN) + " bytes");
            }
        }
        names.clear();
        names.reserve(answer.names.size());
        // The strings are moved rather than copied, which is why `answer` is not const. Its texts
        // must not be relied on afterwards.
        for (BoundedText& text : answer.names) {
            names.push_back(std::move(text.bytes));
        }
        return Outcome{};
    }
    // A request must exceed what was offered: with 256 buffers, asking for 256 is a contradiction
    // and asking for 300 is valid. So the capacity strictly grows from one round of collectListing
    // to the next.
    if (answer.result <= capacity) {
        return brokenInterface(name, "asked for " + std::to_string(answer.result) +
                                         " buffers when it was given " + std::to_string(capacity));
    }
    // The Outcome is ok although `names` has not been filled. A caller must look at `wanted`
    // before using the names.
    wanted = answer.result;
    return Outcome{};
}

Outcome judgeMultipath(const Answer& answer, bool& multipath) {
    // Set before any check, so that each failing return leaves false behind.
    multipath = false;
    Outcome outcome;
    if (endedOtherwise(EntryPoint::isMPIODevice, answer, outcome)) {
        return outcome;
    }
    if (answer.result != 0 && answer.result != 1) {
        return brokenInterface("isMPIODevice",
                               "returned " + std::to_string(answer.result) + ", not 0 or 1");
    }
    // A failure shows only in the error text: the result is 0 either way.
    if (!answer.error.bytes.empty() || !answer.error.terminated) {
        // An unterminated text counts as an error text too. With result 0 it goes to `failure`,
        // which picks the message; with 1 the plug-in has said yes and failed at once, which is a
        // breach.
        if (answer.result == 1) {
            return brokenInterface("isMPIODevice", "returned 1 and an error text");
        }
        return failure("isMPIODevice", answer.error);
    }
    // Only 0 and 1 get this far, so 0 is a plain no.
    multipath = answer.result == 1;
    return Outcome{};
}

Outcome judgeOffline(const Answer& answer) {
    Outcome outcome;
    if (endedOtherwise(EntryPoint::deleteMPIODevice, answer, outcome)) {
        return outcome;
    }
    if (answer.result == kFailed) {
        return failure("deleteMPIODevice", answer.error);
    }
    // Positive results are breaches here as well: this entry point has no count to return, so 1 is
    // refused just like -2.
    if (answer.result != 0) {
        return brokenInterface("deleteMPIODevice",
                               "returned " + std::to_string(answer.result) + ", not 0 or -1");
    }
    return Outcome{};
}

Outcome judgeVendorName(const Answer& answer, std::string& vendor) {
    Outcome outcome;
    if (endedOtherwise(EntryPoint::getVendorName, answer, outcome)) {
        return outcome;
    }
    // Tested before the text, so that a null pointer gets its own message.
    if (answer.vendorIsNull) {
        return brokenInterface("getVendorName", "returned a null pointer");
    }
    if (!answer.vendor.terminated) {
        return brokenInterface("getVendorName", "returned a text with no terminating NUL in " +
                                                    std::to_string(kMaxVendorName) + " bytes");
    }
    // Reached only by a terminated text, which may be empty. On failure `vendor` keeps its earlier
    // value.
    vendor = answer.vendor.bytes;
    return Outcome{};
}

}  // namespace probe

namespace probe {

// For entry points with one permitted result. Here -1 is a breach like any other non-zero value,
// and the error text is not consulted.
Outcome judgeFixedAnswer(EntryPoint entry, const Answer& answer) {
    Outcome outcome;
    if (endedOtherwise(entry, answer, outcome)) {
        return outcome;
    }
    if (answer.result != 0) {
        return brokenInterface(entryPointName(entry),
                               "returned " + std::to_string(answer.result) + ", not 0");
    }
    // The count is judged for this entry point alone; for the others it is ignored.
    if (entry == EntryPoint::getPartitionDevices && answer.count != 0) {
        return brokenInterface(entryPointName(entry),
                               "stored " + std::to_string(answer.count) + " in its count, not 0");
    }
    return Outcome{};
}

}  // namespace probe
