// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "ScriptedRunnerTest.h"
#include "VeritasDMP_utils.h"

using namespace std::string_literals;

namespace {

// Adds nothing to ScriptedRunnerTest, from which it takes its scripted runner; it gives these
// tests a suite name of their own.
class RunCommandTest : public ScriptedRunnerTest {};

struct SplitCase {
    // The name goes to SCOPED_TRACE, so a failed check inside the loop tells which row it came
    // from.
    const char* name;
    // A std::string rather than a char pointer, so that a row can hold a NUL. Such rows need the s
    // suffix, because a plain literal would be cut at the NUL before it reached the runner.
    std::string output;
    LineList expected;
};

// Empty pieces between line feeds are dropped: "\n\na\n\n\nb" gives a and b. A NUL ends the
// reading, but the piece begun before it still counts, so "a\nb\0c\nd" also gives a and b.
TEST_F(RunCommandTest, SplitsStandardOutputAtLineFeedsOnly) {
    const SplitCase cases[] = {
        {"final line feed", "a\nb\n", {"a", "b"}},
        {"no final line feed", "a\nb", {"a", "b"}},
        {"runs of line feeds", "\n\na\n\n\nb", {"a", "b"}},
        {"only line feeds", "\n\n\n", {}},
        {"empty output", "", {}},
        {"carriage returns kept", "a\r\nb\r\n", {"a\r", "b\r"}},
        {"blanks and tabs kept", " x \n\t\n", {" x ", "\t"}},
        {"blank-only line is an entry", "   \n", {"   "}},
        {"stops at the first NUL", "a\nb\0c\nd"s, {"a", "b"}},
        {"NUL first", "\0a\n"s, {}},
        {"one line", "disk_1", {"disk_1"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture object, so this comes before each row's output is queued.
        restart();
        runner().enqueueOutput(c.output);
        std::string command = "cmd";
        LineList lines;
        std::string errorOutput;
        EXPECT_TRUE(runCommand(command, lines, errorOutput));
        EXPECT_EQ(lines, c.expected);
        EXPECT_EQ(errorOutput, "");
    }
}

TEST_F(RunCommandTest, PassesTheCommandUnchangedOnceWithZeroAndFalse) {
    runner().enqueueOutput("");
    // After C++ unescaping the command holds 'a'\''b', so quotes, a backslash and a pipe must
    // reach the runner as they are.
    std::string command = "vxdisk list 'a'\\''b' | grep x";
    LineList lines;
    std::string errorOutput;
    ASSERT_TRUE(runCommand(command, lines, errorOutput));
    // An ASSERT, since calls()[0] below needs an entry to exist.
    ASSERT_EQ(runner().calls().size(), 1u);
    EXPECT_EQ(runner().calls()[0].command, command);
    EXPECT_EQ(runner().calls()[0].number, 0);
    EXPECT_FALSE(runner().calls()[0].flag);
}

// A caller that wants just the lines of this run has to pass an empty list.
TEST_F(RunCommandTest, AppendsBehindWhatTheListHeld) {
    runner().enqueueOutput("new\n");
    std::string command = "cmd";
    LineList lines{"old"};
    std::string errorOutput;
    ASSERT_TRUE(runCommand(command, lines, errorOutput));
    EXPECT_EQ(lines, (LineList{"old", "new"}));
}

struct FailureCase {
    const char* name;
    // Filled in the order output text, error text, result.
    ScriptedRun run;
    std::string expectedError;
};

// Either sign is enough: the text "warning" fails a run with result 0, and result 1 fails a run
// without text. In the second case the error text comes back empty, so a caller has to test the
// return value.
TEST_F(RunCommandTest, FailsOnNonZeroResultOrAnyErrorText) {
    const FailureCase cases[] = {
        {"error text with result 0", {"a\n", "warning", 0}, "warning"},
        {"non-zero result without error text", {"a\n", "", 1}, ""},
        {"negative result", {"a\n", "", -1}, ""},
        {"both",
         {"", "VxVM vxdisk ERROR V-5-1-537 Device x: Not in the configuration", 2},
         "VxVM vxdisk ERROR V-5-1-537 Device x: Not in the configuration"},
        {"error text kept verbatim", {"", "line1\n\nline2\r\n", 0}, "line1\n\nline2\r\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        runner().enqueue(c.run);
        std::string command = "cmd";
        // Both start non-empty to show that a failed run adds no lines, even when it printed
        // "a\n", while the old error text is replaced, if need be by an empty one.
        LineList lines{"kept"};
        std::string errorOutput = "from an earlier call";
        EXPECT_FALSE(runCommand(command, lines, errorOutput));
        EXPECT_EQ(lines, LineList{"kept"});
        EXPECT_EQ(errorOutput, c.expectedError);
    }
}

// Since error text means failure, text left in the caller's string must not make a good run fail.
TEST_F(RunCommandTest, EmptiesEarlierErrorTextBeforeTheRun) {
    runner().enqueueOutput("x\n");
    std::string command = "cmd";
    LineList lines;
    std::string errorOutput = "stale";
    ASSERT_TRUE(runCommand(command, lines, errorOutput));
    EXPECT_EQ(errorOutput, "");
}

}  // namespace
