// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "BufferExpectations.h"
#include "ExpectedCommands.h"
#include "GuardedBuffer.h"
#include "ScriptedRunnerTest.h"
#include "VeritasDMP.h"

namespace {

using expected::pathCountQuery;
const std::string kListing = expected::onlineDiskListing();

// Drives the entry points against scripted command results. Results are handed out in the order
// they were queued, so a script must follow the order in which getMPIODevices runs its commands:
// the listing first, then one query for each disk.
class DiscoveryTest : public ScriptedRunnerTest {
  protected:
    // Scripts the online listing of `disks` and then one path-count answer
    // per disk, in order.
    void scriptDisks(const std::vector<std::pair<std::string, std::string>>& disks) {
        std::string listing;
        for (const auto& disk : disks) {
            listing += disk.first + "\n";
        }
        runner().enqueueOutput(listing);
        for (const auto& disk : disks) {
            runner().enqueueOutput(disk.second);
        }
    }

    // Shared by all cases of a table loop. The loops can demand that it is untouched only because
    // no case in them is expected to write a message.
    GuardedBuffer errorText{MAXMPIOERRORLEN};
};

// One row of the listing table. The expected result is 0 when the multipath disks fit, and
// otherwise the number of buffers needed. The expected count is what the in-out argument holds
// after the call.
struct ListingCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> disks;  // name, path-count output
    int32_t capacity;
    int32_t expectedResult;
    int32_t expectedCount;
    std::vector<std::string> expectedEntries;  // entries written, from index 0
};

TEST_F(DiscoveryTest, ListsMultipathDisksIntoTheBuffers) {
    const ListingCase cases[] = {
        {"no online disks", {}, 4, 0, 0, {}},
        {"path counts 1, 2, 1, 4",
         {{"d1", "1\n"}, {"d2", "2\n"}, {"d3", "1\n"}, {"d4", "4\n"}},
         4,
         0,
         2,
         {"/dev/vx/dmp/d2", "/dev/vx/dmp/d4"}},
        {"exactly as many multipath disks as buffers",
         {{"a", "2\n"}, {"b", "3\n"}},
         2,
         0,
         2,
         {"/dev/vx/dmp/a", "/dev/vx/dmp/b"}},
        {"more online disks than buffers, multipath ones fit",
         {{"a", "1\n"}, {"b", "2\n"}, {"c", "1\n"}},
         1,
         0,
         1,
         {"/dev/vx/dmp/b"}},
        {"no path count, zero, negative and garbage are left out",
         {{"a", ""}, {"b", "0\n"}, {"c", "-3\n"}, {"d", "x\n"}, {"e", "2\n"}},
         4,
         0,
         1,
         {"/dev/vx/dmp/e"}},
        // More multipath devices than buffers: every buffer is filled, the
        // count keeps the capacity and the result says how many are needed.
        {"more multipath disks than buffers",
         {{"a", "2\n"}, {"b", "1\n"}, {"c", "2\n"}, {"d", "2\n"}},
         2,
         3,
         2,
         {"/dev/vx/dmp/a", "/dev/vx/dmp/c"}},
        {"zero buffers, two multipath disks", {{"a", "2\n"}, {"b", "2\n"}}, 0, 2, 0, {}},
        {"zero buffers, none multipath", {{"a", "1\n"}}, 0, 0, 0, {}},
        // A negative capacity offers no buffer.
        {"negative capacity, two multipath disks", {{"a", "2\n"}, {"b", "2\n"}}, -1, 2, -1, {}},
        {"negative capacity, none multipath", {{"a", "1\n"}}, -5, 0, 0, {}},
        {"negative capacity, no online disks", {}, -7, 0, 0, {}},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the complete command list, so it must not inherit commands from the
        // case before.
        restart();
        scriptDisks(c.disks);
        // Four buffers exist whatever capacity the case states. With capacity 2 and multipath
        // disks a, c and d, a wrongly written third entry would therefore land in a real buffer.
        GuardedBufferList devices(4, MAXMPIOPATHLEN);
        int32_t count = c.capacity;
        // With capacity 2 and path counts 2, 1, 2, 2, a and c fill the buffers while d is only
        // counted, giving result 3 and count 2. With capacity -1 and two multipath disks the
        // result is 2 and the count stays -1; with capacity -5 and none, the count becomes 0.
        EXPECT_EQ(getMPIODevices(nullptr, devices.pointers(), &count, nullptr, errorText.data()),
                  c.expectedResult);
        EXPECT_EQ(count, c.expectedCount);
        expectEntries(devices, c.expectedEntries);
        // Too few buffers is not an error: the positive result comes without a message.
        EXPECT_TRUE(errorText.untouched());
        // N online disks: the listing and one path-count query each.
        std::vector<std::string> expected{kListing};
        // Every online disk is queried, even after the buffers are full or when none were offered,
        // because the result needs the full number of multipath disks.
        for (const auto& disk : c.disks) {
            expected.push_back(pathCountQuery(expected::plainWord(disk.first)));
        }
        EXPECT_EQ(runner().commands(), expected);
        EXPECT_EQ(runner().pendingRuns(), 0u);
    }
}

TEST_F(DiscoveryTest, QueriesListedNamesExactlyAsListed) {
    scriptDisks({{"odd/name it's", "2\n"}});
    GuardedBufferList devices(1, MAXMPIOPATHLEN);
    int32_t count = 1;
    ASSERT_EQ(getMPIODevices(nullptr, devices.pointers(), &count, nullptr, errorText.data()), 0);
    // Index 0 is the listing, so the query is at 1. The quote in the name closes the quoted word,
    // stands escaped by a backslash, and opens the word again. Slash and blank pass unchanged,
    // unlike in a path given to isMPIODevice.
    EXPECT_EQ(runner().commands()[1], pathCountQuery("'odd/name it'\\''s'"));
    EXPECT_EQ(devices[0].text(), "/dev/vx/dmp/odd/name it's");
}

TEST_F(DiscoveryTest, CutsALongDevicePathAfter1023Characters) {
    const std::string name(2000, 'n');
    scriptDisks({{name, "2\n"}});
    GuardedBufferList devices(1, MAXMPIOPATHLEN);
    int32_t count = 1;
    ASSERT_EQ(getMPIODevices(nullptr, devices.pointers(), &count, nullptr, errorText.data()), 0);
    // The 12 characters of the prefix leave room for 1011 of the name, and the last byte holds the
    // terminator. Cutting is silent: the call still returns 0.
    EXPECT_EQ(devices[0].text(), ("/dev/vx/dmp/" + name).substr(0, MAXMPIOPATHLEN - 1));
}

TEST_F(DiscoveryTest, AFailingListingWritesOnlyTheErrorText) {
    runner().enqueue({"", "VxVM vxdisk ERROR V-5-1-684 IPC failure", 1});
    GuardedBufferList devices(2, MAXMPIOPATHLEN);
    int32_t count = 2;
    EXPECT_EQ(getMPIODevices(nullptr, devices.pointers(), &count, nullptr, errorText.data()), -1);
    // On failure the count keeps the capacity passed in, so a caller must look at the result
    // before reading it as a number of entries.
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(devices[0].untouched());
    EXPECT_EQ(errorText.text(),
              "Error: cmd: '" + kListing +
                  "' failed with error: 'VxVM vxdisk ERROR V-5-1-684 IPC failure'");
}

TEST_F(DiscoveryTest, AFailingThirdPathCountStopsTheListing) {
    runner().enqueueOutput("d1\nd2\nd3\nd4\n");
    runner().enqueueOutput("1\n");
    runner().enqueueOutput("2\n");
    // Fails although its last field is 0 and its output reads 4: error text alone is enough to
    // make a run count as failed.
    runner().enqueue({"4\n", "VxVM vxdisk ERROR V-5-1-537 Device d3: Not in the configuration", 0});
    GuardedBufferList devices(4, MAXMPIOPATHLEN);
    int32_t count = 4;
    EXPECT_EQ(getMPIODevices(nullptr, devices.pointers(), &count, nullptr, errorText.data()), -1);
    EXPECT_EQ(count, 4);
    // Entries stored before the failure stay in place. d1 has one path and is skipped, so d2 takes
    // index 0, yet the count still says 4.
    EXPECT_EQ(devices[0].text(), "/dev/vx/dmp/d2");
    EXPECT_TRUE(devices[1].untouched());
    EXPECT_EQ(runner().commands().size(), 4u) << "no disk after the failing one is queried";
    EXPECT_EQ(errorText.text(),
              "Error: cmd: '" + pathCountQuery("'d3'") +
                  "' failed with error: 'VxVM vxdisk ERROR V-5-1-537 Device d3: Not in the "
                  "configuration'");
}

// Covers the path-to-name step as well. In the fourth case the leading blank, the directory, the
// inner blank and the trailing slash all go, leaving disk7.
TEST_F(DiscoveryTest, IsMultipathWhenTheDeviceHasMoreThanOnePath) {
    const struct {
        std::string path;
        std::string countOutput;
        int32_t expected;
        std::string queried;  // the name's word in the command line
    } cases[] = {
        {"/dev/vx/dmp/emc0_1", "2\n", 1, "'emc0_1'"},
        {"/dev/vx/dmp/emc0_2", "1\n", 0, "'emc0_2'"},
        {"/dev/vx/dmp/emc0_3", "", 0, "'emc0_3'"},
        {" /dev/vx/dmp/disk 7/", "4\n", 1, "'disk7'"},
        {"/dev/vx/dmp/a'b;c", "3\n", 1, "'a'\\''b;c'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        restart();
        runner().enqueueOutput(c.countOutput);
        EXPECT_EQ(isMPIODevice(nullptr, c.path.c_str(), nullptr, errorText.data()), c.expected);
        // One query and no listing: the answer does not depend on whether the disk is online.
        EXPECT_EQ(runner().commands(), std::vector<std::string>{pathCountQuery(c.queried)});
        EXPECT_TRUE(errorText.untouched());
    }
}

// Here a failure returns 0, the same as for a device with a single path, so only the error text
// tells the two apart. The scripted output of 2 would have given 1 had the run succeeded.
TEST_F(DiscoveryTest, AFailingIsMultipathQueryAnswersZeroWithTheMessage) {
    runner().enqueue({"2\n", "", 1});
    EXPECT_EQ(isMPIODevice(nullptr, "/dev/vx/dmp/x", nullptr, errorText.data()), 0);
    // A run can fail without any error output; the message then ends in an empty pair of quotes.
    EXPECT_EQ(errorText.text(),
              "Error: cmd: '" + pathCountQuery("'x'") + "' failed with error: ''");
}

}  // namespace
