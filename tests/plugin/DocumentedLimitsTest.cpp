// SPDX-License-Identifier: Apache-2.0
// Limits the README states of the entry points, pinned so that a change to
// them is deliberate: exceptions other than the host's pass through, and a
// null device path is the host's error, not the plug-in's.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "GuardedBuffer.h"
#include "PemraException.h"
#include "ScriptedRunnerTest.h"
#include "VeritasDMP.h"
#include "VeritasDMP_utils.h"

namespace {

// The count matches the two buffers and is never reset, so each call must leave it at 2 for the
// next check to hold.
class DocumentedLimitsTest : public ScriptedRunnerTest {
  protected:
    GuardedBuffer errorText{MAXMPIOERRORLEN};
    GuardedBufferList buffers{2, MAXMPIOPATHLEN};
    int32_t count = 2;
};

TEST_F(DocumentedLimitsTest, AnExceptionOtherThanTheHostsPassesToTheHost) {
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"getMPIODevices",
         [&] { getMPIODevices(nullptr, buffers.pointers(), &count, nullptr, errorText.data()); }},
        {"isMPIODevice", [&] { isMPIODevice(nullptr, "d", nullptr, errorText.data()); }},
        {"getUnderlyingDevices",
         [&] {
             getUnderlyingDevices(nullptr, "d", buffers.pointers(), &count, nullptr,
                                  errorText.data());
         }},
        {"deleteMPIODevice", [&] { deleteMPIODevice(nullptr, "d", nullptr, errorText.data()); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        restart();
        // Makes the first command raise std::bad_alloc in place of an answer. A PemraException
        // would become a result and a message; this one must leave the entry point unchanged.
        ScriptedRun exhausted;
        exhausted.outOfMemory = true;
        runner().enqueue(exhausted);
        EXPECT_THROW(c.call(), std::bad_alloc);
        EXPECT_TRUE(errorText.untouched());
        EXPECT_EQ(count, 2);
    }
}

TEST_F(DocumentedLimitsTest, ANullDevicePathRaisesTheStandardLibrarysLogicError) {
    // Rests on the standard library in use: libstdc++ throws std::logic_error when a std::string
    // is built from a null pointer, which the language itself leaves undefined.
    EXPECT_THROW(isMPIODevice(nullptr, nullptr, nullptr, errorText.data()), std::logic_error);
    EXPECT_THROW(deleteMPIODevice(nullptr, nullptr, nullptr, errorText.data()), std::logic_error);
    EXPECT_THROW(getUnderlyingDevices(nullptr, nullptr, buffers.pointers(), &count, nullptr,
                                      errorText.data()),
                 std::logic_error);
    // The exception comes before any command is run.
    EXPECT_TRUE(runner().commands().empty());
    EXPECT_TRUE(errorText.untouched());
}

TEST_F(DocumentedLimitsTest, ErrorTextOfAnySizeIsCopiedWholeIntoTheMessage) {
    // The message is built whole; only the caller's buffer cuts it.
    const std::string huge(size_t{4} << 20, 'e');
    runner().enqueue({"", huge, 1});
    std::string name = "d";
    std::string errorOutput;
    try {
        // Called directly because deleteMPIODevice would cut the 4 MiB text to the caller's
        // buffer.
        PutItOffline(name, errorOutput);
        // Reached only when nothing was thrown; without it the test would then pass unnoticed.
        ADD_FAILURE() << "no failure raised";
    } catch (const PemraException& failure) {
        // The device word keeps its own quotes inside the quoted command, hence the doubled quote
        // after d.
        EXPECT_EQ(std::string(failure.getMessage()),
                  "Error: cmd: 'vxdisk offline 'd'' failed with error: '" + huge + "'");
    }
}

}  // namespace
