// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "ExpectedCommands.h"
#include "PemraException.h"
#include "ScriptedRunnerTest.h"
#include "VeritasDMP_utils.h"

namespace {

class QueriesTest : public ScriptedRunnerTest {};

// One row per query: its failure-site label, how to run it once with a
// device name (GetDevices takes none) and the command line it must run,
// given the name's quoted word.
struct QueryRow {
    // Serves as the trace text and also as the value that getWhere() must return for a failure of
    // this query.
    const char* label;
    bool takesName;
    // The error text is handed in from outside, so the failure test can read it after the
    // exception; the other results stay inside the lambdas.
    std::function<void(std::string& name, std::string& err)> call;
    // Takes the word as quoted by the test's own table, not the bare name.
    std::function<std::string(const std::string& word)> command;
};

// Built once and returned by reference, so the rows outlive every loop that walks them.
const std::vector<QueryRow>& queryRows() {
    static const std::vector<QueryRow> rows = {
        {"VeritasDMP::GetDevices", false,
         [](std::string&, std::string& err) {
             LineList l;
             GetDevices(l, err);
         },
         [](const std::string&) { return expected::onlineDiskListing(); }},
        {"VeritasDMP::GetNumPaths", true,
         [](std::string& name, std::string& err) {
             int32_t n = 0;
             GetNumPaths(name, n, err);
         },
         expected::pathCountQuery},
        {"VeritasDMP::GetPubPath", true,
         [](std::string& name, std::string& err) {
             std::string pub;
             GetPubPath(name, pub, err);
         },
         expected::publicPathQuery},
        {"VeritasDMP::GetUnderlyingDevs", true,
         [](std::string& name, std::string& err) {
             LineList paths;
             GetUnderlyingDevs(name, paths, err);
         },
         expected::subpathListing},
        {"VeritasDMP::PutItOffline", true,
         [](std::string& name, std::string& err) { PutItOffline(name, err); },
         expected::offlineCommand},
    };
    return rows;
}

struct NameCase {
    std::string name;
    std::string quoted;
};

// The expected words are written out by hand. For it's, the quote closes the word, is added
// escaped, and the word opens again: 'it'\''s'. The name '' has two such quotes and the empty name
// has none, yet each must give exactly one word.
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
            SCOPED_TRACE(std::string(row.label) + " with [" + c.name + "]");
            // Checks the calls of the case before, then clears them, so commands() below holds one
            // line. The last case has no restart after it and is checked by TearDown.
            restart();
            runner().enqueueOutput("");
            std::string name = c.name;
            std::string err;
            row.call(name, err);
            EXPECT_EQ(runner().commands(), std::vector<std::string>{row.command(c.quoted)});
            // The name is passed as a string that the query could change, hence the comparison
            // with the table.
            EXPECT_EQ(name, c.name) << "the name must only be read";
        }
    }
}

TEST_F(QueriesTest, GetDevicesRunsTheOnlineListingAndAppends) {
    runner().enqueueOutput("disk_1\ndisk_2\n");
    LineList names{"x", "y"};
    std::string err;
    GetDevices(names, err);
    EXPECT_EQ(runner().commands(), std::vector<std::string>{expected::onlineDiskListing()});
    EXPECT_EQ(names, (LineList{"x", "y", "disk_1", "disk_2"}));

    // One empty line adds no entry, and the names from the first call stay as they were.
    runner().enqueueOutput("\n");
    GetDevices(names, err);
    EXPECT_EQ(names, (LineList{"x", "y", "disk_1", "disk_2"}));
}

TEST_F(QueriesTest, GetUnderlyingDevsAppendsPathNamesInOrder) {
    // The list starts with an entry of its own, so the order old, sdc, sdd shows both the
    // appending and the order of the output lines.
    runner().enqueueOutput("sdc\nsdd\n");
    std::string name = "emc0_1";
    LineList paths{"old"};
    std::string err;
    GetUnderlyingDevs(name, paths, err);
    EXPECT_EQ(paths, (LineList{"old", "sdc", "sdd"}));
}

// Covers a sign, leading zeros and blanks, trailing text and both limits. "-" has no digits and
// gives 0, and so does a first line without a number, even when the next line has one. -2147483649
// is one below the range and gives -2147483648.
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
        restart();
        runner().enqueueOutput(c.output);
        // Differs from each expected value, so a query that stored nothing would fail even the
        // cases that expect 0.
        int32_t numPaths = -77;
        std::string err;
        GetNumPaths("d", numPaths, err);
        EXPECT_EQ(numPaths, c.expected);
    }
}

TEST_F(QueriesTest, GetPubPathTakesTheFirstLineWholeOrEmpty) {
    // Both calls write to this string: the first replaces the text, and the second, with no
    // output, must leave it empty and not keep the first path.
    std::string pub = "earlier";
    std::string err;
    runner().enqueueOutput("/dev/vx/dmp/d s3\n/other\n");
    GetPubPath("d", pub, err);
    EXPECT_EQ(pub, "/dev/vx/dmp/d s3");

    runner().enqueueOutput("");
    GetPubPath("d", pub, err);
    EXPECT_EQ(pub, "");
}

// Runs `call` and returns the PemraException it raised.
PemraException raisedBy(const std::function<void()>& call) {
    // Only a PemraException is caught; others go on to the test framework, which reports them.
    try {
        call();
    } catch (const PemraException& e) {
        return e;
    }
    // Does not end the function, so the blank exception below is what the caller goes on to
    // compare.
    ADD_FAILURE() << "nothing was raised";
    return PemraException("", "", "", 0, 0);
}

TEST_F(QueriesTest, AFailedCommandRaisesTheFailureMessage) {
    for (const QueryRow& row : queryRows()) {
        SCOPED_TRACE(row.label);
        restart();
        // Sets the result and the error text together; outOfMemory keeps its default, false.
        runner().enqueue({"ignored output\n", "VxVM ERROR V-5-1-0 boom", 3});
        // The quote in the name shows that the message repeats the command as it was run, with the
        // quoted word and not the bare name. GetDevices ignores both.
        std::string name = "d'1";
        std::string err;
        const PemraException e = raisedBy([&] { row.call(name, err); });
        EXPECT_STREQ(e.getMessage(), ("Error: cmd: '" + row.command("'d'\\''1'") +
                                      "' failed with error: 'VxVM ERROR V-5-1-0 boom'")
                                         .c_str());
        EXPECT_STREQ(e.getWhere(), row.label);
        EXPECT_STREQ(e.getFile(), "VeritasDMP_utils");
        EXPECT_GT(e.getLine(), 0);
        // Fixed at -1, although the command returned 3.
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(err, "VxVM ERROR V-5-1-0 boom");
    }
}

TEST_F(QueriesTest, FailureLeavesTheCallersResultsAsTheyWere) {
    // A result of 1 is enough for a failure even with no error text, and the usable line in the
    // output must then be ignored.
    runner().enqueue({"sdc\n", "", 1});
    std::string name = "d";
    LineList paths{"kept"};
    std::string err;
    const PemraException e = raisedBy([&] { GetUnderlyingDevs(name, paths, err); });
    EXPECT_EQ(paths, LineList{"kept"});
    // No error text: the message ends in two quotes with nothing between.
    EXPECT_STREQ(
        e.getMessage(),
        ("Error: cmd: '" + expected::subpathListing("'d'") + "' failed with error: ''").c_str());

    // Again only the result says that it failed: the 5 in the output must not replace the 42.
    runner().enqueue({"5\n", "", 1});
    int32_t numPaths = 42;
    raisedBy([&] { GetNumPaths("d", numPaths, err); });
    EXPECT_EQ(numPaths, 42);

    // Here the result is 0 and only the error text makes it a failure, so the caller's path must
    // stay as it was.
    runner().enqueue({"/dev/x\n", "warn", 0});
    std::string pub = "kept";
    raisedBy([&] { GetPubPath("d", pub, err); });
    EXPECT_EQ(pub, "kept");
}

// The same rule for a command whose output is not used: error text with a result of 0 is still an
// exception.
TEST_F(QueriesTest, OfflineWithErrorTextButResultZeroStillRaises) {
    runner().enqueue({"", "VxVM vxdisk WARNING something", 0});
    std::string name = "d";
    std::string err;
    EXPECT_THROW(PutItOffline(name, err), PemraException);
}

}  // namespace
