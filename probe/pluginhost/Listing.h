// SPDX-License-Identifier: Apache-2.0
// A listing called until its entries fit, whichever process makes the call:
// the whole bound is offered first, so that a discovery runs once; a
// plug-in that needs more buffers than it was given (where the address
// space allowed fewer) is called again with as many as it asked for.
#ifndef MPIO_PROBE_LISTING_H
#define MPIO_PROBE_LISTING_H

#include <string>
#include <vector>

#include "Answers.h"
#include "EntryCalls.h"
#include "InterfaceRules.h"

namespace probe {

// `call(capacity, exact, answer, unanswered)` makes one call and fills
// `answer`; it returns false when no answer came, with the reason in
// `unanswered`.
template <typename Call>
Outcome collectListing(EntryPoint entry, Call call, std::vector<std::string>& names) {
    // The volume manager can change between two calls; give up growing
    // after a few rounds rather than chase it forever.
    constexpr int kMaxRounds = 8;
    int32_t capacity = kMaxEntries;
    bool exact = false;
    for (int round = 0; round < kMaxRounds; ++round) {
        Answer answer;
        Outcome unanswered;
        if (!call(capacity, exact, answer, unanswered)) {
            return unanswered;
        }
        int32_t wanted = 0;
        Outcome outcome = judgeListing(entry, answer, names, wanted);
        if (!outcome.ok || wanted == 0) {
            return outcome;
        }
        capacity = wanted;
        exact = true;
    }
    return failedWith("the number of entries kept changing; try again");
}

}  // namespace probe

#endif
