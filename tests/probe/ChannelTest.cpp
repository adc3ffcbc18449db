// SPDX-License-Identifier: Apache-2.0
// The channel between the probe and the host process at its boundary:
// every message kind comes back as it went, and every field a host could
// forge beyond what the interface allows is refused, not taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EntryCalls.h"
#include "Frames.h"
#include "Messages.h"
#include "VeritasDMP.h"

namespace {

using namespace probe;
using namespace probe::wire;

// Each message kind, encoded, decoded and encoded again: the same bytes,
// and the fields that matter the same.
TEST(ChannelTest, EveryMessageKindComesBackAsItWent) {
    // The bytes alone can't prove a message whole: a field that encode left out would be missing
    // from both encodings, and they would still agree. So each closure below also checks fields of
    // the decoded message against the values set here.
    HostSetup setup{
        "/opt/p/libVeritasDMP.so", "./libVeritasDMP.so", true, "server.capture", 123, 2500000};
    LoadReport load;
    load.loaded = true;
    load.refused = true;
    load.loaderError = "cannot open";
    load.byName = "by name";
    load.missing = "init";
    load.thrownType = "std::runtime_error";
    load.thrownWhat = "boom";
    load.bound = true;
    load.runtime = "/opt/p/Base64/libPemraLib.so";
    load.bindProblem = "none";
    // The device names include a line feed and a run of 1023 bytes, so a name must travel by its
    // length and no byte in it may act as a separator.
    CallRequest call{
        EntryPoint::getUnderlyingDevices, {"a", "b\nc", std::string(1023, 'x')}, 17, true, 8};
    CommandStarted started{7, "vxdisk list | grep online", true, 3, 123456789};
    // The explicit length of 7 keeps the NUL and what follows it (3 + 1 + 3 bytes); built from the
    // literal alone, the string would end at "one". A piece of command output may hold a NUL,
    // while error texts and names with one are refused in the next test.
    CommandText text{7, Stream::error, std::string("one\0two", 7)};
    // The result is -1 so that a negative number has to survive the trip too.
    CommandFinished finished{7, -1, 100, 20, 3, true, 2500000, 987654321};
    RunRequest run{{"vxdisk list 'a'", "vxdisk list 'b'"}, 4};
    RunAnswer answer{2, "out", "err"};
    // Each closure decodes its message into a fresh object and re-encodes it into `again`. The
    // comma expression puts that assignment inside the && chain: it runs only after a successful
    // decode and yields true, so the field checks follow it. After a failed decode `again` stays
    // empty.
    const std::vector<std::pair<const char*, std::function<bool(std::string&)>>> kinds = {
        {"setup",
         [&](std::string& again) {
             HostSetup back;
             return decode(encode(setup), back) && (again = encode(back), true) &&
                    back.replayName == setup.replayName &&
                    back.timeoutMicroseconds == setup.timeoutMicroseconds;
         }},
        {"load report",
         [&](std::string& again) {
             LoadReport back;
             return decode(encode(load), back) && (again = encode(back), true) && back.refused &&
                    back.thrownWhat == "boom";
         }},
        {"call",
         [&](std::string& again) {
             CallRequest back;
             return decode(encode(call), back) && (again = encode(back), true) &&
                    back.devices == call.devices && back.exact && back.jobs == 8;
         }},
        {"command started",
         [&](std::string& again) {
             CommandStarted back;
             return decode(encode(started), back) && (again = encode(back), true) && back.byProbe;
         }},
        {"command text",
         [&](std::string& again) {
             CommandText back;
             return decode(encode(text), back) && (again = encode(back), true) &&
                    back.piece == text.piece && back.stream == Stream::error;
         }},
        {"command finished",
         [&](std::string& again) {
             CommandFinished back;
             return decode(encode(finished), back) && (again = encode(back), true) &&
                    back.result == -1 && back.microseconds == 2500000;
         }},
        {"run",
         [&](std::string& again) {
             RunRequest back;
             return decode(encode(run), back) && (again = encode(back), true) &&
                    back.commands == run.commands && back.jobs == 4;
         }},
        {"run answer",
         [&](std::string& again) {
             RunAnswer back;
             return decode(encode(answer), back) && (again = encode(back), true) &&
                    back.error == "err";
         }},
    };
    // These stand in the same order as `kinds`, since the loop pairs them by index. A kind added
    // to one list must be added at the same place in the other.
    const std::vector<std::string> first = {encode(setup),   encode(load),  encode(call),
                                            encode(started), encode(text),  encode(finished),
                                            encode(run),     encode(answer)};
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].first);
        std::string again;
        // The closure has to run before the comparison, because it is what fills `again`. Both
        // checks are EXPECT, so one broken kind does not hide the next.
        EXPECT_TRUE(kinds[i].second(again));
        EXPECT_EQ(again, first[i]);
    }
    // An answer and its names, and the entry point announced.
    Answer given;
    given.end = Answer::End::threw;
    given.thrownType = "int";
    given.result = 3;
    given.capacity = 4;
    given.count = 2;
    // With a capacity of 4, 3 is the last index a replaced address may have; the next test shows 4
    // refused.
    given.replacedAddress = 3;
    given.error = BoundedText{"failed", true};
    // Marked as unterminated, this name fills its bound completely. The next test shows an error
    // text with that mark refused when it is shorter than its bound.
    given.vendor = BoundedText{std::string(kMaxVendorName, 'V'), false};
    Answer back;
    ASSERT_TRUE(decodeAnswer(encodeAnswer(given), back));
    EXPECT_EQ(encodeAnswer(back), encodeAnswer(given));
    // Names go several to a frame, as many as fit in its share: names of
    // the largest size and the least, over several frames, come back in
    // order, and a frame holds no more than its share.
    std::vector<BoundedText> names;
    // Every third name, from i = 0, has the largest size, so the long names alone come to about
    // kNamesInFrame bytes. The short ones between them, such as "/dev/sd1", push the total past a
    // single frame.
    for (size_t i = 0; i < 3 * kNamesInFrame / MAXMPIOPATHLEN; ++i) {
        names.push_back(i % 3 == 0 ? BoundedText{std::string(MAXMPIOPATHLEN, 'n'), false}
                                   : BoundedText{"/dev/sd" + std::to_string(i), true});
    }
    std::vector<BoundedText> namesBack;
    size_t frames = 0;
    // `next` is the index of the first name not yet sent, and encodeNamesInto returns where the
    // following frame starts. Should a call encode nothing, `next` would stand still, but
    // decodeNames refuses a frame of no names and the ASSERT ends the loop.
    for (size_t next = 0; next < names.size(); ++frames) {
        Builder out;
        next = encodeNamesInto(out, names, next);
        EXPECT_LE(out.bytes().size(), kNamesInFrame);
        // The second argument is how many names are still to come. It shrinks as decodeNames
        // appends to `namesBack`, so a frame with more names than that is refused.
        ASSERT_TRUE(decodeNames(out.bytes(), names.size() - namesBack.size(), namesBack));
    }
    // Without a second frame, the comparison below would say nothing about order across frames.
    EXPECT_GE(frames, 2u);
    ASSERT_EQ(namesBack.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(namesBack[i].bytes, names[i].bytes) << i;
        EXPECT_EQ(namesBack[i].terminated, names[i].terminated) << i;
    }
    for (const EntryPoint entry : kEntryPoints) {
        EntryPoint entryBack{};
        ASSERT_TRUE(decodeEntry(encodeEntry(entry), entryBack));
        EXPECT_EQ(entryBack, entry);
    }
}

// A payload built field by field, as a forging host would.
std::string answerPayload(uint8_t end, int32_t capacity, int32_t replaced, uint8_t terminated,
                          const std::string& errorText) {
    // Builder writes the raw fields in the order decodeAnswer reads them, which lets a payload
    // hold values an Answer cannot, such as a boolean of 2. A change to the order of an answer's
    // fields has to be made here as well.
    Builder out;
    out.u8(end).text("").i32(0).i32(capacity).i32(0).i32(replaced);
    out.u8(terminated).text(errorText);
    out.u8(0).u8(1).text("Vendor");
    return out.bytes();
}

TEST(ChannelTest, AForgedFieldIsRefusedWhereverItStands) {
    // These lambdas give the different decoders one signature, so that a single table can hold
    // them all, and each call decodes into a fresh object.
    const auto decodesAnswer = [](const std::string& payload) {
        Answer answer;
        return decodeAnswer(payload, answer);
    };
    // A frame of names where one name is left to come.
    const auto decodesName = [](const std::string& payload) {
        std::vector<BoundedText> names;
        return decodeNames(payload, 1, names);
    };
    const auto decodesText = [](const std::string& payload) {
        CommandText text;
        return decode(payload, text);
    };
    const auto decodesStarted = [](const std::string& payload) {
        CommandStarted started;
        return decode(payload, started);
    };
    const auto decodesFinished = [](const std::string& payload) {
        CommandFinished finished;
        return decode(payload, finished);
    };
    // Only the duration and the replayed flag vary; the flag comes before the duration on the
    // wire, the reverse of the parameters.
    const auto finishedPayload = [](uint64_t microseconds, uint8_t replayed) {
        return Builder()
            .u32(1)
            .i32(0)
            .u64(0)
            .u64(0)
            .u64(0)
            .u8(replayed)
            .u64(microseconds)
            .u64(0)
            .bytes();
    };
    // Each row after the first spoils one thing in an otherwise acceptable payload, so that a
    // refusal points to that rule. For a capacity of 4 the replaced address may run from -1, as in
    // the first row, to 3: the rows with 4 and -2 stand just outside. Strings with a NUL inside
    // are given their length, or they would end at it.
    const struct {
        const char* forged;
        std::function<bool(const std::string&)> decodes;
        std::string payload;
    } cases[] = {
        {"a well-formed answer, for comparison", decodesAnswer, answerPayload(0, 4, -1, 1, "")},
        {"an end of the call the interface has not", decodesAnswer, answerPayload(4, 4, -1, 1, "")},
        {"a boolean of 2", decodesAnswer, answerPayload(0, 4, -1, 2, "")},
        {"a replaced address at the capacity", decodesAnswer, answerPayload(0, 4, 4, 1, "")},
        {"a replaced address below -1", decodesAnswer, answerPayload(0, 4, -2, 1, "")},
        {"a negative capacity", decodesAnswer, answerPayload(0, -1, -1, 1, "")},
        {"an error text past its bound", decodesAnswer,
         answerPayload(0, 4, -1, 0, std::string(MAXMPIOERRORLEN + 1, 'e'))},
        {"an unterminated error text short of its bound", decodesAnswer,
         answerPayload(0, 4, -1, 0, "short")},
        {"a NUL inside an error text", decodesAnswer,
         answerPayload(0, 4, -1, 1, std::string("a\0b", 3))},
        {"bytes left after the last field", decodesAnswer, answerPayload(0, 4, -1, 1, "") + "x"},
        {"a field cut short", decodesAnswer, answerPayload(0, 4, -1, 1, "").substr(0, 9)},
        {"a NUL inside a name", decodesName,
         Builder().u8(1).text(std::string("/dev/a\0b", 8)).bytes()},
        {"an unterminated name", decodesName, Builder().u8(0).text("/dev/a").bytes()},
        {"a name past its bound", decodesName,
         Builder().u8(0).text(std::string(MAXMPIOPATHLEN + 1, 'n')).bytes()},
        {"a frame of no names", decodesName, ""},
        {"two names where one is left", decodesName,
         encodeName(BoundedText{"/dev/a", true}) + encodeName(BoundedText{"/dev/b", true})},
        {"an unknown stream", decodesText, Builder().u32(1).u8(2).text("x").bytes()},
        {"a text piece past its bound", decodesText,
         Builder().u32(1).u8(0).text(std::string(kTextPiece + 1, 't')).bytes()},
        {"a command line past its bound", decodesStarted,
         Builder().u32(1).text(std::string(kMaxCommandLine + 1, 'c')).u8(0).u32(0).u64(0).bytes()},
        {"a started command's boolean of 2", decodesStarted,
         Builder().u32(1).text("vxdisk list").u8(2).u32(0).u64(0).bytes()},
        {"a duration past its bound", decodesFinished,
         finishedPayload(uint64_t{10000000} * 1000000 + 1, 1)},
        {"a replayed flag of 2", decodesFinished, finishedPayload(5, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forged);
        // This compares pointers, not text, and is true for the first row alone: that payload must
        // decode and the others must not. The well-formed answer therefore has to stay first.
        EXPECT_EQ(c.decodes(c.payload), c.forged == cases[0].forged);
    }
    // The bound itself, 10,000,000 seconds in microseconds, is accepted, while the row above with
    // one more is refused: the limit is inclusive. The uint64_t keeps the product, 10^13, from
    // overflowing an int.
    EXPECT_TRUE(decodesFinished(finishedPayload(uint64_t{10000000} * 1000000, 1)));
}

// Frames must come out the same however the stream is cut, so it is fed in the smallest pieces
// there are.
TEST(ChannelTest, TheSplitterTakesFramesInPiecesAndRefusesAnOverlongOneAtItsHeader) {
    std::string stream;
    ASSERT_TRUE(appendFrame(stream, kName, "first"));
    // A frame with an empty payload is complete once its header is, and must be handed out without
    // waiting for more bytes.
    ASSERT_TRUE(appendFrame(stream, kCalling, ""));
    Splitter splitter;
    Frame frame;
    std::vector<std::string> taken;
    for (const char c : stream) {
        splitter.append(&c, 1);
        // The splitter is drained after each byte, and the payload is copied into `taken` before
        // the next append.
        while (splitter.next(frame) == Splitter::Status::frame) {
            taken.push_back(std::to_string(frame.kind) + ":" + std::string(frame.payload));
        }
    }
    EXPECT_EQ(taken, (std::vector<std::string>{std::to_string(kName) + ":first",
                                               std::to_string(kCalling) + ":"}));
    EXPECT_FALSE(splitter.midFrame());
    // The header alone tells the length: refused before anything else of
    // the frame arrives.
    Splitter overlong;
    // Four bytes of length, lowest first, then the kind: 0x00100001 is 1048577, which
    // refusedLength below must report as one more than kMaxPayload. A char array has no
    // terminator, so sizeof gives exactly these five bytes.
    const char header[] = {'\x01', '\x00', '\x10', '\x00', static_cast<char>(kName)};
    overlong.append(header, sizeof header);
    EXPECT_EQ(overlong.next(frame), Splitter::Status::tooLong);
    EXPECT_EQ(overlong.refusedLength(), kMaxPayload + 1);
    // The sending side keeps the same limit: appendFrame reports failure for a payload one byte
    // too long.
    EXPECT_FALSE(appendFrame(stream, kName, std::string(kMaxPayload + 1, 'x')));
}

}  // namespace
