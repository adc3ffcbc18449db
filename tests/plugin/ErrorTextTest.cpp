// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "CommandFailureGuard.h"
#include "GuardedBuffer.h"
#include "ScriptedRunnerTest.h"
#include "VeritasDMP.h"

namespace {

// What the error buffer must hold after a message of `message.size()` bytes.
std::string expectedErrorBuffer(const std::string& message) {
    // At most MAXMPIOERRORLEN - 1 bytes are kept, so at least one NUL follows even the longest
    // message, and the result is exactly as long as the buffer. A 10-byte message gives those 10
    // bytes and MAXMPIOERRORLEN - 10 NULs; an empty one gives NULs alone.
    const std::string kept = message.substr(0, MAXMPIOERRORLEN - 1);
    return kept + std::string(MAXMPIOERRORLEN - kept.size(), '\0');
}

TEST(CopyErrorTextTest, CopiesCutsAndPadsWithNuls) {
    for (const size_t length :
         {size_t{0}, size_t{10}, size_t{1023}, size_t{1024}, size_t{100000}}) {
        SCOPED_TRACE(length);
        const std::string message(length, 'm');
        GuardedBuffer errorText(MAXMPIOERRORLEN);
        copyErrorText(errorText.data(), message.c_str());
        // Compares the whole buffer, not just its text, so that a stale byte behind the first NUL
        // fails too.
        EXPECT_EQ(errorText.bytes(), expectedErrorBuffer(message));
    }
}

class FailureMessageLengthTest : public ScriptedRunnerTest {};

// The whole failure message reaches the buffer through an entry point, cut
// where it must be, whatever the volume manager wrote.
TEST_F(FailureMessageLengthTest, EveryErrorEntryPointDeliversMessagesOfAnyLength) {
    // The message around an empty error output: 54 bytes. Taking them off each length leaves the
    // filler needed, such as 969 bytes for 1023. A length below 54 would wrap around, as size_t is
    // unsigned.
    const std::string frame = "Error: cmd: 'vxdisk offline 'd'' failed with error: ''";
    for (const size_t length : {size_t{1023}, size_t{1024}, size_t{100000}}) {
        SCOPED_TRACE(length);
        restart();
        const std::string stderrText(length - frame.size(), 'e');
        runner().enqueue({"", stderrText, 1});
        GuardedBuffer errorText(MAXMPIOERRORLEN);
        EXPECT_EQ(deleteMPIODevice(nullptr, "d", nullptr, errorText.data()), -1);
        const std::string message =
            "Error: cmd: 'vxdisk offline 'd'' failed with error: '" + stderrText + "'";
        // Ties the frame above to the message built here: if only one of them is changed, the
        // lengths no longer probe the intended edge.
        ASSERT_EQ(message.size(), length);
        EXPECT_EQ(errorText.bytes(), expectedErrorBuffer(message));
    }
}

TEST_F(FailureMessageLengthTest, ASuccessfulCallLeavesTheErrorBufferAsItWas) {
    GuardedBuffer errorText(MAXMPIOERRORLEN);
    // 16 characters and their NUL.
    std::memcpy(errorText.data(), "left by the host", 17);
    const std::string before = errorText.bytes();

    runner().enqueueOutput("2\n");
    EXPECT_EQ(isMPIODevice(nullptr, "d", nullptr, errorText.data()), 1);
    runner().enqueueOutput("");
    EXPECT_EQ(deleteMPIODevice(nullptr, "d", nullptr, errorText.data()), 0);
    GuardedBufferList paths(1, MAXMPIOPATHLEN);
    int32_t count = 1;
    runner().enqueueOutput("sdb\n");
    EXPECT_EQ(
        getUnderlyingDevices(nullptr, "d", paths.pointers(), &count, nullptr, errorText.data()), 0);
    runner().enqueueOutput("");
    EXPECT_EQ(getMPIODevices(nullptr, paths.pointers(), &count, nullptr, errorText.data()), 0);

    EXPECT_EQ(errorText.bytes(), before);
}

}  // namespace
