// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "BufferExpectations.h"
#include "ExpectedCommands.h"
#include "GuardedBuffer.h"
#include "ScriptedRunnerTest.h"
#include "VeritasDMP.h"

namespace {

using expected::offlineCommand;
using expected::subpathListing;

// Drives the listing of a device's paths and the offlining of a disk against scripted command
// results. A test queues what the command will print and return, calls the entry point, then
// checks the result, the caller's buffers and the exact command that was run. Guarded buffers show
// whether a call wrote where it should have left memory alone.
class PathsAndOfflineTest : public ScriptedRunnerTest {
  protected:
    GuardedBuffer errorText{MAXMPIOERRORLEN};
};

// One listing and the capacity offered for it. A positive expectedResult is the number of buffers
// needed when too few were offered; expectedCount is then still the capacity passed in.
struct PathCase {
    const char* name;
    std::string listing;
    int32_t capacity;
    int32_t expectedResult;
    int32_t expectedCount;
    std::vector<std::string> expectedEntries;
};

TEST_F(PathsAndOfflineTest, ListsThePathsBeneathADevice) {
    const PathCase cases[] = {
        {"two paths, four buffers", "sdc\nsdd\n", 4, 0, 2, {"/dev/sdc", "/dev/sdd"}},
        {"two paths, two buffers", "sdc\nsdd\n", 2, 0, 2, {"/dev/sdc", "/dev/sdd"}},
        {"two paths, one buffer", "sdc\nsdd\n", 1, 2, 1, {}},
        {"no paths, four buffers", "", 4, 0, 0, {}},
        {"no paths, zero buffers", "\n", 0, 0, 0, {}},
        // A negative capacity offers no buffer.
        {"negative capacity with paths", "sdc\n", -1, 1, -1, {}},
        {"negative capacity without paths", "", -1, 0, 0, {}},
        {"capacity -7 without paths", "\n", -7, 0, 0, {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        runner().enqueueOutput(c.listing);
        // Four buffers exist whatever capacity the case claims, so a write beyond the claim lands
        // in memory the test owns.
        GuardedBufferList paths(4, MAXMPIOPATHLEN);
        int32_t count = c.capacity;
        EXPECT_EQ(getUnderlyingDevices(nullptr, "/dev/vx/dmp/emc0_1", paths.pointers(), &count,
                                       nullptr, errorText.data()),
                  c.expectedResult);
        EXPECT_EQ(count, c.expectedCount);
        expectEntries(paths, c.expectedEntries);
        EXPECT_TRUE(errorText.untouched());
        // Only the last component of the device path reaches the command, in single quotes.
        EXPECT_EQ(runner().commands(), std::vector<std::string>{subpathListing("'emc0_1'")});
    }
}

TEST_F(PathsAndOfflineTest, CutsALongPathNameAfter1023Characters) {
    // With "/dev/" in front this makes 1024 characters, one too many beside the NUL: 5 + 1018 are
    // kept and the last 'p' is lost.
    const std::string name(1019, 'p');
    runner().enqueueOutput(name + "\n");
    GuardedBufferList paths(1, MAXMPIOPATHLEN);
    int32_t count = 1;
    ASSERT_EQ(
        getUnderlyingDevices(nullptr, "x", paths.pointers(), &count, nullptr, errorText.data()), 0);
    EXPECT_EQ(paths[0].text(), "/dev/" + name.substr(0, 1018));
}

TEST_F(PathsAndOfflineTest, AFailingListingWritesOnlyTheErrorText) {
    // The command prints a path and still fails. Its result 2 must become -1, since a returned 2
    // would mean that two buffers are needed.
    runner().enqueue({"sdc\n", "VxVM vxdmpadm ERROR V-5-1-10910 Invalid da-name", 2});
    GuardedBufferList paths(2, MAXMPIOPATHLEN);
    int32_t count = 2;
    EXPECT_EQ(getUnderlyingDevices(nullptr, "/dev/vx/dmp/nope", paths.pointers(), &count, nullptr,
                                   errorText.data()),
              -1);
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(paths[0].untouched());
    EXPECT_TRUE(paths[1].untouched());
    EXPECT_EQ(errorText.text(), "Error: cmd: '" + subpathListing("'nope'") +
                                    "' failed with error: 'VxVM vxdmpadm ERROR V-5-1-10910 "
                                    "Invalid da-name'");
}

TEST_F(PathsAndOfflineTest, OfflinesTheNamedDiskWithOneCommand) {
    // Output on the standard stream does not make an offline fail.
    runner().enqueueOutput("anything\n");
    EXPECT_EQ(deleteMPIODevice(nullptr, "/dev/vx/dmp/emc0_1", nullptr, errorText.data()), 0);
    EXPECT_EQ(runner().commands(), std::vector<std::string>{offlineCommand("'emc0_1'")});
    EXPECT_TRUE(errorText.untouched());
}

TEST_F(PathsAndOfflineTest, OfflineFailsOnErrorTextEvenWithResultZero) {
    // Error text alone decides here, as the command's result is 0. The path also shows that shell
    // syntax stays literal within the quotes.
    runner().enqueue({"", "VxVM vxdisk ERROR V-5-1-0 Disk is in use", 0});
    EXPECT_EQ(deleteMPIODevice(nullptr, "/dev/vx/dmp/$(reboot)", nullptr, errorText.data()), -1);
    EXPECT_EQ(errorText.text(),
              "Error: cmd: '" + offlineCommand("'$(reboot)'") +
                  "' failed with error: 'VxVM vxdisk ERROR V-5-1-0 Disk is in use'");
}

}  // namespace
