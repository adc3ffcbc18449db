// SPDX-License-Identifier: Apache-2.0
// A listing called until its entries fit: a plug-in that needs more buffers
// than it was offered is called again with as many as it asked for, as
// many as that may be, and its answer is judged each time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Listing.h"

namespace {

using probe::Answer;
using probe::EntryPoint;
using probe::kMaxEntries;

// A plug-in with `needed` entries, called where the address space allows
// at most `room` buffers unless a number is asked for exactly. Each call's
// offer is kept in `offers`.
struct FakeListing {
    int32_t needed;
    int32_t room;
    std::vector<int32_t> offers;

    bool operator()(int32_t capacity, bool exact, Answer& answer, probe::Outcome&) {
        answer.capacity = exact ? capacity : std::min(capacity, room);
        offers.push_back(answer.capacity);
        if (needed > answer.capacity) {
            answer.result = needed;
            return true;
        }
        answer.count = needed;
        for (int32_t i = 0; i < needed; ++i) {
            answer.names.push_back({"/dev/vx/dmp/d" + std::to_string(i), true});
        }
        return true;
    }
};

TEST(ListingRoundsTest, APluginNeedingMoreIsCalledAgainWithWhatItAsked) {
    const struct {
        int32_t needed;
        int32_t room;
        std::vector<int32_t> offers;
        std::string error;  // empty: the listing succeeds
    } cases[] = {
        {300, kMaxEntries, {kMaxEntries}, ""},
        {300, 16, {16, 300}, ""},
        {16, 16, {16}, ""},  // every buffer filled: a count equal to the capacity
        {kMaxEntries, 4096, {4096, kMaxEntries}, ""},
        // More than any first offer: what the server has, it is given.
        {kMaxEntries + 1, kMaxEntries, {kMaxEntries, kMaxEntries + 1}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.needed) + " in room for " + std::to_string(c.room));
        FakeListing plugin{c.needed, c.room, {}};
        std::vector<std::string> names;
        const probe::Outcome outcome = probe::collectListing(
            EntryPoint::getMPIODevices,
            [&](int32_t capacity, bool exact, Answer& answer, probe::Outcome& unanswered) {
                return plugin(capacity, exact, answer, unanswered);
            },
            names);
        EXPECT_EQ(plugin.offers, c.offers);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.ok, c.error.empty());
        if (c.error.empty()) {
            ASSERT_EQ(names.size(), static_cast<size_t>(c.needed));
            EXPECT_EQ(names.back(), "/dev/vx/dmp/d" + std::to_string(c.needed - 1));
        }
    }
}

TEST(ListingRoundsTest, AServerThatKeepsGrowingIsGivenUpOn) {
    int32_t needed = 100;
    int calls = 0;
    std::vector<std::string> names;
    const probe::Outcome outcome = probe::collectListing(
        EntryPoint::getUnderlyingDevices,
        [&](int32_t capacity, bool exact, Answer& answer, probe::Outcome&) {
            ++calls;
            answer.capacity = exact ? capacity : 16;
            answer.result = ++needed;
            return true;
        },
        names);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "the number of entries kept changing; try again");
    EXPECT_EQ(calls, 8);
}

TEST(ListingRoundsTest, ACountBeyondTheBuffersIsABreach) {
    for (const int32_t count : {-1, 17}) {
        SCOPED_TRACE(count);
        Answer answer;
        answer.capacity = 16;
        answer.count = count;
        std::vector<std::string> names;
        int32_t wanted = 0;
        const probe::Outcome outcome =
            probe::judgeListing(EntryPoint::getMPIODevices, answer, names, wanted);
        EXPECT_TRUE(outcome.brokeInterface);
        EXPECT_EQ(outcome.error,
                  "the plug-in broke the interface: getMPIODevices stored a count of " +
                      std::to_string(count) + " for 16 buffers");
    }
}

}  // namespace
