/*
 * Runs the volume manager queries against scripted command outcomes and checks both sides of each:
 * the exact command line that reaches the runner, and what the caller gets back from the output. A
 * test queues an outcome first, then calls the query, then reads the log or the results; a query
 * called with nothing queued would get the result 99. The runner is one object for the whole
 * process, so loops over a table reset it before each case. Failures are caught through raisedBy,
 * which hands the exception back for its fields to be compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "PemraException.h"
#include "ScriptedRunnerTest.h"
#include "VeritasDMP_utils.h"

namespace {

class QueriesTest : public ScriptedRunnerTest {};

// Each query run once with `name`, its output ignored.
struct QueryRow {
    // Only names the row in the trace of a failed check.
    const char* query;
    std::function<void(std::string& name)> call;
    // Gets the name already quoted, so the expected line is put together without the quoting code
    // under test.
    std::function<std::string(const std::string& quoted)> expectedCommand;
};

// The results and error texts are locals of each lambda and are dropped, as only the command line
// matters here. GetDevices has no row because it takes no name.
std::vector<QueryRow> queryRows() {
    return {
        {"GetNumPaths",
         [](std::string& name) {
             std::string err;
             int32_t n = 0;
             GetNumPaths(name, n, err);
         },
         [](const std::string& q) {
             return "vxdisk list " + q + " | grep numpaths | awk '{print $2}'";
         }},
        {"GetPubPath",
         [](std::string& name) {
             std::string err;
             std::string pub;
             GetPubPath(name, pub, err);
         },
         [](const std::string& q) {
             return "vxdisk list " + q +
                    " | grep pubpaths | awk '{print $2}' | awk -F= '{print $2}'";
         }},
        {"GetUnderlyingDevs",
         [](std::string& name) {
             std::string err;
             LineList paths;
             GetUnderlyingDevs(name, paths, err);
         },
         [](const std::string& q) {
             return "vxdmpadm getsubpaths dmpnodename=" + q +
                    " | grep -v = | grep -v NAME | awk '{print $1}'";
         }},
        {"PutItOffline",
         [](std::string& name) {
             std::string err;
             PutItOffline(name, err);
         },
         [](const std::string& q) { return "vxdisk offline " + q; }},
    };
}

struct NameCase {
    std::string name;
    std::string quoted;
};

// A single quote cannot stand inside single quotes, so each one closes the word, adds an escaped
// quote and opens the word again: it's becomes 'it'\''s'. All else, line feeds and backslashes
// included, stands unchanged between the quotes, and an empty name still gives a word, ''.
const NameCase kNames[] = {
    {"disk_7", "'disk_7'"},
    {"it's", "'it'\\''s'"},
    {"''", "''\\'''\\'''"},
    {"a;reboot", "'a;reboot'"},
    {"a|b", "'a|b'"},
    {"$HOME", "'$HOME'"},
    {"two words", "'two words'"},
    {"", "''"},
    {"`id`\n$(id)\\", "'`id`\n$(id)\\'"},
};

TEST_F(QueriesTest, BuildsEachCommandLineWithTheNameAsOneQuotedWord) {
    for (const QueryRow& row : queryRows()) {
        for (const NameCase& c : kNames) {
            SCOPED_TRACE(std::string(row.query) + " with [" + c.name + "]");
            // Empties the log, so that commands() below holds this case's line alone.
            runner().reset();
            runner().enqueueOutput("");
            std::string name = c.name;
            row.call(name);
            EXPECT_EQ(runner().commands(), std::vector<std::string>{row.expectedCommand(c.quoted)});
            EXPECT_EQ(name, c.name) << "the name must only be read";
        }
    }
}

TEST_F(QueriesTest, GetDevicesRunsTheOnlineListingAndAppends) {
    runner().enqueueOutput("disk_1\ndisk_2\n");
    // Filled beforehand to show that the query adds to the list and does not replace it.
    LineList names{"x", "y"};
    std::string err;
    GetDevices(names, err);
    EXPECT_EQ(
        runner().commands(),
        std::vector<std::string>{"vxdisk list | grep online | grep -v DEVICE | awk '{print $1}'"});
    EXPECT_EQ(names, (LineList{"x", "y", "disk_1", "disk_2"}));

    // A lone line feed is one empty line, which must not become an empty device name. The list
    // still holds the four names of the first call.
    runner().enqueueOutput("\n");
    GetDevices(names, err);
    EXPECT_EQ(names, (LineList{"x", "y", "disk_1", "disk_2"}));
}

TEST_F(QueriesTest, GetUnderlyingDevsAppendsPathNamesInOrder) {
    runner().enqueueOutput("sdc\nsdd\n");
    std::string name = "emc0_1";
    LineList paths{"old"};
    std::string err;
    GetUnderlyingDevs(name, paths, err);
    EXPECT_EQ(paths, (LineList{"old", "sdc", "sdd"}));
}

// Blanks before the number are skipped and reading stops at the first character that is no digit,
// so "  \t 12abc" gives 12. Later lines never count: "abc\n7\n" gives 0, not 7. A number out of
// range stops at the nearest limit: 2147483648 gives 2147483647.
TEST_F(QueriesTest, GetNumPathsReadsTheLeadingNumberOfTheFirstLine) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct {
        std::string output;
        int32_t expected;
    } cases[] = {
        {"2\n", 2},
        {"4\n2\n", 4},
        {"", 0},
        {"\n\n", 0},
        {"  \t 12abc\n", 12},
        {"+3\n", 3},
        {"-5\n", -5},
        {"abc\n7\n", 0},
        {"-\n", 0},
        {"2147483647\n", kMax},
        {"2147483648\n", kMax},
        {"99999999999999999999999\n", kMax},
        {"-2147483648\n", kMin},
        {"-2147483649\n", kMin},
        {"-99999999999999999999999\n", kMin},
        {"0003\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("output [" + c.output + "]");
        runner().reset();
        runner().enqueueOutput(c.output);
        // A value that no case expects, so a 0 in the table proves that the query wrote it and did
        // not just leave the variable alone.
        int32_t numPaths = -77;
        std::string err;
        GetNumPaths("d", numPaths, err);
        EXPECT_EQ(numPaths, c.expected);
    }
}

TEST_F(QueriesTest, GetPubPathTakesTheFirstLineWholeOrEmpty) {
    std::string pub = "earlier";
    std::string err;
    // The blank in the path shows that the line is taken whole and not cut at the first word.
    runner().enqueueOutput("/dev/vx/dmp/d s3\n/other\n");
    GetPubPath("d", pub, err);
    EXPECT_EQ(pub, "/dev/vx/dmp/d s3");

    // Empty output with result 0 is no failure: it clears the path found by the call before.
    runner().enqueueOutput("");
    GetPubPath("d", pub, err);
    EXPECT_EQ(pub, "");
}

// Runs `call` and returns the PemraException it raised.
PemraException raisedBy(const std::function<void()>& call) {
    // An exception of another type is not caught here and fails the test by itself.
    try {
        call();
    } catch (const PemraException& e) {
        return e;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so an exception still
    // has to be returned; its blank fields then fail the caller's comparisons too.
    ADD_FAILURE() << "nothing was raised";
    return PemraException("", "", "", 0, 0);
}

// The quoted name appears in the message just as it does in the command: d'1 is reported as
// 'd'\''1'.
TEST_F(QueriesTest, AFailedCommandRaisesTheFailureMessage) {
    const struct {
        const char* label;
        std::function<void(std::string& err)> call;
        std::string command;
    } rows[] = {
        {"VeritasDMP::GetDevices",
         [](std::string& err) {
             LineList l;
             GetDevices(l, err);
         },
         "vxdisk list | grep online | grep -v DEVICE | awk '{print $1}'"},
        {"VeritasDMP::GetNumPaths",
         [](std::string& err) {
             int32_t n = 0;
             GetNumPaths("d'1", n, err);
         },
         "vxdisk list 'd'\\''1' | grep numpaths | awk '{print $2}'"},
        {"VeritasDMP::GetPubPath",
         [](std::string& err) {
             std::string p;
             GetPubPath("d1", p, err);
         },
         "vxdisk list 'd1' | grep pubpaths | awk '{print $2}' | awk -F= '{print $2}'"},
        {"VeritasDMP::GetUnderlyingDevs",
         [](std::string& err) {
             std::string name = "d1";
             LineList l;
             GetUnderlyingDevs(name, l, err);
         },
         "vxdmpadm getsubpaths dmpnodename='d1' | grep -v = | grep -v NAME | awk '{print $1}'"},
        {"VeritasDMP::PutItOffline",
         [](std::string& err) {
             std::string name = "d1";
             PutItOffline(name, err);
         },
         "vxdisk offline 'd1'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        runner().reset();
        // Failed in both ways at once, with a result other than 0 and with error text. The output
        // must show up nowhere in the message.
        runner().enqueue({"ignored output\n", "VxVM ERROR V-5-1-0 boom", 3});
        std::string err;
        const PemraException e = raisedBy([&] { row.call(err); });
        EXPECT_STREQ(e.getMessage(), ("Error: cmd: '" + row.command +
                                      "' failed with error: 'VxVM ERROR V-5-1-0 boom'")
                                         .c_str());
        EXPECT_STREQ(e.getWhere(), row.label);
        EXPECT_STREQ(e.getFile(), "VeritasDMP_utils");
        // Only its sign is checked, as the number moves with any edit of the source.
        EXPECT_GT(e.getLine(), 0);
        // The command's own result, 3, is not passed on: the code is -1 whatever the command
        // returned.
        EXPECT_EQ(e.getCode(), -1);
        // The caller's string gets the error text although the call ends in an exception.
        EXPECT_EQ(err, "VxVM ERROR V-5-1-0 boom");
    }
}

TEST_F(QueriesTest, FailureLeavesTheCallersResultsAsTheyWere) {
    // The output would parse well, and only the result 1 makes this a failure: sdc must not reach
    // the list.
    runner().enqueue({"sdc\n", "", 1});
    std::string name = "d";
    LineList paths{"kept"};
    std::string err;
    const PemraException e = raisedBy([&] { GetUnderlyingDevs(name, paths, err); });
    EXPECT_EQ(paths, LineList{"kept"});
    // No error text: the message ends in two quotes with nothing between.
    EXPECT_STREQ(e.getMessage(),
                 "Error: cmd: 'vxdmpadm getsubpaths dmpnodename='d' | grep -v = | grep -v NAME | "
                 "awk '{print $1}'' failed with error: ''");

    runner().enqueue({"5\n", "", 1});
    int32_t numPaths = 42;
    // The returned exception is not needed; raisedBy itself fails the test if nothing is raised.
    raisedBy([&] { GetNumPaths("d", numPaths, err); });
    EXPECT_EQ(numPaths, 42);

    // The other kind of failure: result 0, but with error text. That alone must keep the good path
    // in the output from being stored.
    runner().enqueue({"/dev/x\n", "warn", 0});
    std::string pub = "kept";
    raisedBy([&] { GetPubPath("d", pub, err); });
    EXPECT_EQ(pub, "kept");
}

// Success takes both a result of 0 and an empty error text, so even a warning from the command
// raises.
TEST_F(QueriesTest, OfflineWithErrorTextButResultZeroStillRaises) {
    runner().enqueue({"", "VxVM vxdisk WARNING something", 0});
    std::string name = "d";
    std::string err;
    EXPECT_THROW(PutItOffline(name, err), PemraException);
}

}  // namespace
