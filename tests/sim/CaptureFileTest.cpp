// SPDX-License-Identifier: Apache-2.0
// The capture format: lossless for every byte, safe to show on a terminal,
// and a reader that refuses whatever it did not write, with the line and
// the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "CaptureFile.h"
#include "Replay.h"

namespace {

using common::Capture;
using common::CapturedCommand;

// Returns the 256 byte values in ascending order, zero first. The counter is an int because an
// unsigned char could never reach 256 and the loop would not end. Appending one byte at a time
// keeps the zero, at which a conversion from a C string would stop.
std::string everyByte() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

Capture sampleCapture() {
    Capture capture;
    capture.header = {{"probe-version", "1.0.0"},
                      {"plugin", "/opt/x/lib\x1b[31mVeritasDMP.so"},
                      {"timeout", "1.5"}};
    capture.checks.push_back({"vxdisk on PATH", "ok", "/opt/VRTS/bin/vxdisk", {"a", "b"}});
    CapturedCommand listing;
    // To the shell this is a word whose quote is closed, followed by an escaped quote, and opened
    // again. It holds a backslash, the character that begins an escape in the file, so writer and
    // reader have to keep the two apart.
    listing.line = "vxdisk list 'it'\\''s'";
    listing.byPlugin = false;
    listing.result = -1;
    listing.seconds = 1.5;
    // The reader takes a timed-out command only from a capture whose header holds a time-out, so
    // this state leans on the "timeout" entry above. Take that entry away and the round trip fails
    // at the state line.
    listing.state = CapturedCommand::State::timedOut;
    // These are 256 + 2 + 256 = 514 bytes: a line feed inside each copy, an empty line between
    // them and no line feed at the end. So both forms of a text line are needed, "| " for a piece
    // that ended in a line feed and ": " for the last one, which did not.
    listing.output = everyByte() + "\n\n" + everyByte();
    // A right-to-left override, a C1 control (the one-byte CSI, U+009B),
    // and a byte that is not UTF-8.
    listing.error =
        "caf\xc3\xa9 \xe2\x80\xae reversed \xc2\x9b"
        "31m \xff\n";
    capture.commands.push_back(listing);
    capture.commands.push_back(CapturedCommand{});
    return capture;
}

// Writes, reads into a fresh Capture, compares field by field and writes again. The second writing
// covers fields that are not compared by name, such as a check's detail: if the reader lost one
// that the writer puts into the file, the texts would differ.
TEST(CaptureFileTest, EveryByteComesBackAndTheFileIsSafeToShow) {
    const Capture written = sampleCapture();
    const std::string text = common::writeCapture(written);
    Capture read;
    std::string problem;
    ASSERT_TRUE(common::readCapture(text, "sample", read, problem)) << problem;
    EXPECT_EQ(read.header, written.header);
    ASSERT_EQ(read.checks.size(), 1u);
    EXPECT_EQ(read.checks[0].advice, written.checks[0].advice);
    ASSERT_EQ(read.commands.size(), 2u);
    EXPECT_EQ(read.commands[0].line, written.commands[0].line);
    EXPECT_EQ(read.commands[0].output, written.commands[0].output);
    EXPECT_EQ(read.commands[0].error, written.commands[0].error);
    EXPECT_EQ(read.commands[0].result, -1);
    EXPECT_FALSE(read.commands[0].byPlugin);
    EXPECT_EQ(read.commands[0].state, CapturedCommand::State::timedOut);
    EXPECT_DOUBLE_EQ(read.commands[0].seconds, 1.5);
    EXPECT_TRUE(read.commands[1].output.empty());
    // Written again, byte for byte the same.
    EXPECT_EQ(common::writeCapture(read), text);

    // Only line feeds and printable text reach a terminal: no control byte,
    // no byte that is not UTF-8, no code point that reorders the text.
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, the byte 0xC3 of a readable accented letter would be negative and
        // fail the comparison with 0x20. As unsigned char it is 195 and passes, while the escape
        // character, 27, fails.
        const auto byte = static_cast<unsigned char>(text[i]);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F))
            << "byte " << int(byte) << " at " << i;
    }
    // The loop lets bytes from 0x80 up pass, since readable UTF-8 is made of them. The reordering
    // character, the C1 control and the stray byte therefore have to be looked for one by one.
    EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(text.find("\\xc2\\x9b31m"), std::string::npos);
    EXPECT_EQ(text.find("\xff"), std::string::npos);
    EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos) << "readable text stays readable";
    EXPECT_NE(text.find("\\xe2\\x80\\xae"), std::string::npos);
}

TEST(CaptureFileTest, WhatItDidNotWriteIsRefusedWithTheLineAndTheReason) {
    const std::string good = common::writeCapture(sampleCapture());
    const std::string head = "mpio-probe capture 1\n";
    const std::string command =
        "command\nline x\nby plug-in\nresult 0\nseconds 0.5\nstate done\noutput 2\n| a\nerror "
        "0\nend\n";
    const struct {
        const char* name;
        std::string text;
        std::string problem;
    } cases[] = {
        {"empty", "", "f, line 0: not an mpio-probe capture"},
        {"another file", "hello\n", "f, line 1: not an mpio-probe capture"},
        {"a newer format", "mpio-probe capture 2\n", "f, line 1: format '2', which this probe"},
        {"cut short", good.substr(0, good.size() - 1),
         "f, line " + std::to_string(std::count(good.begin(), good.end(), '\n')) +
             ": the file is cut short"},
        {"cut inside a command", head + command.substr(0, 40), "f, line 6: the file is cut short"},
        {"an unknown header line", head + "colour blue\n",
         "f, line 2: unknown or misplaced header line 'colour'"},
        {"a header line out of order", head + "vendor x\nplugin y\n",
         "f, line 3: unknown or misplaced header line 'plugin'"},
        {"a raw escape", head + "vendor \x1b[31m\n", "f, line 2: a value with a byte or escape"},
        {"an escape of a printable byte", head + "vendor \\x41\n",
         "f, line 2: a value with a byte or escape"},
        {"a broken escape", head + "vendor \\x4\n", "f, line 2: a value with a byte or escape"},
        // An edit that changed a text's length: the count says so, at its
        // line.
        {"text longer than said",
         head + "command\nline x\nby plug-in\nresult 0\nseconds 0\nstate "
                "done\noutput 1\n| ab\nerror 0\nend\n",
         "f, line 8: the output of command 1 holds 3 bytes where its count says 1 (was it "
         "edited?)"},
        {"text shorter than said",
         head + command +
             "command\nline x\nby plug-in\nresult 0\nseconds 0\nstate "
             "done\noutput 2\n| a\nerror 9\n| ab\nend\n",
         "f, line 20: the error of command 2 holds 3 bytes where its count says 9 (was it "
         "edited?)"},
        {"a piece after the one without a line feed",
         head + "command\nline x\nby plug-in\nresult 0\nseconds 0\nstate "
                "done\noutput 3\n: a\n| b\nerror 0\nend\n",
         "f, line 10: a line of the output follows the piece that ends it"},
        {"a result with a leading zero", head + "command\nline x\nby plug-in\nresult 007\n",
         "f, line 5: not a whole number"},
        {"seconds in an exponent", head + "command\nline x\nby plug-in\nresult 0\nseconds 1e3\n",
         "f, line 6: seconds must be a number"},
        {"a time-out that is no number", head + "timeout nan\n",
         "f, line 2: the time-out must be a number of seconds from 0.001 to 999999, not 'nan'"},
        {"a time-out without end", head + "timeout inf\n", "f, line 2: the time-out must be"},
        {"a time-out of ages", head + "timeout 1e300\n", "f, line 2: the time-out must be"},
        {"a time-out of years", head + "timeout 1e12\n", "f, line 2: the time-out must be"},
        {"a time-out of nothing", head + "timeout 0\n", "f, line 2: the time-out must be"},
        {"a command timed out without a time-out",
         head + "command\nline x\nby plug-in\nresult 0\nseconds 0\nstate timed-out\n",
         "f, line 7: command 1 timed out, but the capture holds no time-out"},
        {"a result out of range", head + "command\nline x\nby plug-in\nresult 99999999999\n",
         "f, line 5: not a whole number"},
        {"a negative size",
         head + "command\nline x\nby plug-in\nresult 0\nseconds 0\nstate "
                "done\noutput -1\n",
         "f, line 8: not a whole number from 0"},
        {"seconds that are no time", head + "command\nline x\nby plug-in\nresult 0\nseconds nan\n",
         "f, line 6: seconds must be a number"},
        {"an unknown state",
         head + "command\nline x\nby plug-in\nresult 0\nseconds 0\nstate "
                "lost\n",
         "f, line 7: \"state\" must be done, timed-out or ended"},
        {"who ran it unknown", head + "command\nline x\nby someone\n",
         "f, line 4: \"by\" must be plug-in or probe"},
        {"a missing end", head + command.substr(0, command.size() - 4) + "command\n",
         "f, line 11: expected \"end\""},
        {"a check after a command", head + command + "check\n", "f, line 12: a check out of place"},
        {"a bad check result", head + "check\nname a\nresult great\ndetail d\nend\n",
         "f, line 4: a check's result must be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Capture capture;
        std::string problem;
        EXPECT_FALSE(common::readCapture(c.text, "f", capture, problem));
        // rfind from position 0 can match only at the very start, so this tests for a prefix, and
        // the rest of a long reason may change without breaking the case.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        // What is quoted of the file is escaped too.
        EXPECT_EQ(problem.find('\x1b'), std::string::npos) << problem;
    }
    Capture whole;
    std::string problem;
    EXPECT_TRUE(common::readCapture(head + command, "f", whole, problem)) << problem;
}

// Pieces that touch make one word: 'it', an escaped quote and 's' become it's, and a blank within
// quotes does not split. A pipe, a substitution, a semicolon or an open quote makes shellWords
// return false, for such a line is no plain list of words.
TEST(CaptureFileTest, ALineOfThePlainFormsSplitsAsTheShellSplitsIt) {
    std::vector<std::string> words;
    ASSERT_TRUE(common::shellWords("vxdisk list 'it'\\''s' 'a b'", words));
    EXPECT_EQ(words, (std::vector<std::string>{"vxdisk", "list", "it's", "a b"}));
    for (const char* other :
         {"vxdisk list | grep online", "vxdisk list $(id)", "a 'open", "vxdisk list `id`", "a;b"}) {
        EXPECT_FALSE(common::shellWords(other, words)) << other;
    }
}

CapturedCommand recorded(const std::string& line, const std::string& output,
                         CapturedCommand::State state = CapturedCommand::State::done) {
    CapturedCommand command;
    command.line = line;
    command.output = output;
    command.state = state;
    return command;
}

TEST(ReplayTest, EachRunOfACommandTakesItsNextRecordedRunByOneRule) {
    Capture capture;
    capture.commands = {recorded("vxdisk list", "first\n"),
                        recorded("vxdisk list | grep online", "piped\n"),
                        recorded("vxdisk  list", "second\n"),  // the same words
                        recorded("vxdisk list 'a b'", "quoted\n")};
    common::Replay replay(capture);
    // next() gives a null pointer when no recorded run is left for the command. "none" cannot be
    // mistaken for a recorded output here, as those end in a line feed.
    const auto outputOf = [](const CapturedCommand* command) {
        return command == nullptr ? std::string("none") : command->output;
    };
    // A plain line and an invocation of the same words are one command,
    // taken in the order recorded, by line or by words alike.
    EXPECT_EQ(outputOf(replay.next(std::string("vxdisk list"))), "first\n");
    // The line recorded third has two blanks, but splits into the same two words, so it is the
    // second run of this command. The request after this one finds both runs used up: a run is
    // handed out once and not repeated.
    EXPECT_EQ(outputOf(replay.next(std::vector<std::string>{"vxdisk", "list"})), "second\n");
    EXPECT_EQ(outputOf(replay.next(std::string("vxdisk list"))), "none");
    // A pipeline is known by its line alone.
    EXPECT_EQ(outputOf(replay.next(std::string("vxdisk list|grep online"))), "none");
    // The spelling without blanks, just above, matched nothing and so used nothing up: the
    // recorded pipeline is still there to be taken.
    EXPECT_EQ(outputOf(replay.next(std::string("vxdisk list | grep online"))), "piped\n");
    EXPECT_EQ(outputOf(replay.next(std::vector<std::string>{"vxdisk", "list", "a b"})), "quoted\n");
    EXPECT_EQ(outputOf(replay.next(std::vector<std::string>{"vxdisk", "list", "a", "b"})), "none");
}

TEST(ReplayTest, WhatTimedOutThereRunsAsLongAndEndsKilled) {
    CapturedCommand hung =
        recorded("vxdisk list", "never seen\n", CapturedCommand::State::timedOut);
    hung.seconds = 0.2;
    hung.result = -1;
    const auto start = std::chrono::steady_clock::now();
    const common::Replayed answer = common::Replay::answer(hung);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(answer.killed);
    // The shell's status for a process ended by SIGKILL, 128 + 9. It takes the place of the
    // recorded -1, and the recorded output is dropped. The 0.2 seconds return as 200000
    // microseconds.
    EXPECT_EQ(answer.result, 137);
    EXPECT_EQ(answer.output, "");
    EXPECT_EQ(answer.microseconds, 200000u);
    const common::Replayed done = common::Replay::answer(recorded("vxdisk list", "x\n"));
    EXPECT_FALSE(done.killed);
    EXPECT_EQ(done.output, "x\n");
}

}  // namespace
