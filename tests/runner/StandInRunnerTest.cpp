/*
 * Runs real shell commands through the runner and compares the result, standard output and
 * standard error with what the shell should have produced. Most tests go through runShell, which
 * hands back all three in one ShellRun; the last calls PemraProcess::system directly, because it
 * has to lower the process's descriptor limit around that single call.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "PemraProcess.h"
#include "ShellRun.h"
#include "ShellWord.h"

using namespace std::string_literals;

namespace {

ShellRun run(const std::string& command) {
    return runShell(command);
}

TEST(StandInRunnerTest, CapturesBothStreamsVerbatim) {
    const ShellRun r = run("printf 'a\\0b\\r\\n'; printf 'warn\\n\\n' >&2");
    EXPECT_EQ(r.result, 0);
    // The s suffix keeps all five bytes; as a plain C string the expected text would end at the
    // zero byte, after "a".
    EXPECT_EQ(r.output, "a\0b\r\n"s);
    EXPECT_EQ(r.errorOutput, "warn\n\n");
}

TEST(StandInRunnerTest, ResultIsZeroOnlyForExitStatusZero) {
    EXPECT_EQ(run("true").result, 0);
    EXPECT_EQ(run("exit 3").result, 3);
    EXPECT_EQ(run("exit 255").result, 255);
}

TEST(StandInRunnerTest, DeathBySignalIsNonZero) {
    // SIGKILL cannot be caught, so the shell dies before the second echo and leaves no exit status
    // to pass on.
    const ShellRun r = run("echo before; kill -KILL $$; echo after");
    EXPECT_NE(r.result, 0);
    EXPECT_EQ(r.output, "before\n");
}

TEST(StandInRunnerTest, StandardInputIsEmpty) {
    // cat returns at once only if its input is at end of file; with an open terminal or pipe it
    // would wait.
    const ShellRun r = run("cat; echo done");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, "done\n");
}

TEST(StandInRunnerTest, OneMebibyteOnEachStreamAtOnceCompletes) {
    // Standard error is written first: a runner that read standard output to
    // its end before the other stream would never return.
    constexpr size_t kSize = 1 << 20;
    const ShellRun r =
        run("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, std::string(kSize, 'o'));
    EXPECT_EQ(r.errorOutput, std::string(kSize, 'e'));
}

TEST(StandInRunnerTest, AQuotedWordArrivesAsOneUnchangedArgument) {
    const std::string names[] = {
        "plain", "it's",      "a;b",          "a|b", "$HOME", "`id`", "$(id)", "two  words",
        " lead", "new\nline", "back\\slash",  "*",   "-n",    "%s%d", "'",     "''",
        "",      "tab\there", "\x01\x7f\xff",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE("[" + name + "]");
        // $# counts the words the shell made of the quoted text.
        const ShellRun r = run("set -- " + quoteShellWord(name) + "; printf '%s|%s' \"$#\" \"$1\"");
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.output, "1|" + name);
        EXPECT_EQ(r.errorOutput, "");
    }
}

TEST(StandInRunnerTest, ARunnerThatCannotStartSaysWhy) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // With no descriptor left, not even the pipes can be made.
    rlimit none = saved;
    // Only the soft limit drops; the hard limit stays, which lets an unprivileged process raise it
    // again.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    std::string output;
    std::string errorOutput;
    const int32_t result = PemraProcess::system("echo hi", &output, &errorOutput, 0, false);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(result, 0);
    EXPECT_EQ(output, "");
    EXPECT_NE(errorOutput.find("PemraProcess: cannot create a pipe"), std::string::npos)
        << errorOutput;
}

}  // namespace
