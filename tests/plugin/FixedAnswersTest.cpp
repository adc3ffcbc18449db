// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "ScriptedRunnerTest.h"
#include "VeritasDMP.h"

namespace {

// Checks the entry points whose answers do not depend on the server, by calling them with null and
// with real pointers. The fixture's teardown adds to each test that the scripted runner saw no
// call, and has to look before the base class tears down.
class FixedAnswersTest : public ScriptedRunnerTest {
  protected:
    void TearDown() override {
        EXPECT_TRUE(runner().calls().empty()) << "a fixed answer ran a command";
        ScriptedRunnerTest::TearDown();
    }
};

TEST_F(FixedAnswersTest, VendorNameIsOneConstantText) {
    const char* first = getVendorName();
    EXPECT_STREQ(first, "VeritasDMP");
    // Compares addresses, not text: a second call must return the same pointer.
    EXPECT_EQ(getVendorName(), first);
}

TEST_F(FixedAnswersTest, InitRefreshAndPartitionQueriesReturnZeroWhateverTheArguments) {
    // One variable stands behind each non-null argument, so a write through one of them shows in
    // the last check.
    int junk = 5;
    void* p = &junk;
    EXPECT_EQ(init(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(init(p, p, p), 0);
    EXPECT_EQ(refreshMPIO(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(refreshMPIO(p, p, p), 0);
    EXPECT_EQ(isPartitionDevice(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(isPartitionDevice(p, p, p, p, p), 0);
    EXPECT_EQ(junk, 5);
}

TEST_F(FixedAnswersTest, PartitionDevicesStoresZeroOnlyWhenGivenACount) {
    EXPECT_EQ(getPartitionDevices(nullptr, nullptr, nullptr, nullptr, 3, nullptr, nullptr), 0);

    int32_t count = 7;
    // Distinct values show which argument was written to, if one was.
    int32_t others[4] = {11, 12, 13, 14};
    EXPECT_EQ(
        getPartitionDevices(&others[0], &others[1], &others[2], &count, 9, &others[3], nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(others[0], 11);
    EXPECT_EQ(others[1], 12);
    EXPECT_EQ(others[2], 13);
    EXPECT_EQ(others[3], 14);
}

}  // namespace
