// SPDX-License-Identifier: Apache-2.0
#include "Messages.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "CaptureFile.h"
#include "EntryCalls.h"
#include "VeritasDMP.h"

namespace probe::wire {
namespace {

// What a bounded text's fields take beside its bytes: its flag and length.
constexpr size_t kNameFields = 1 + 4;

// The flag goes first, then the text's own length and bytes, so a terminated "abc" takes 1 + 4 + 3
// = 8 bytes. kNameFields is the 5 of these that are not the text's own: a change of the layout
// here must change that constant and the reading overload below.
Builder& bounded(Builder& out, const BoundedText& text) {
    return out.u8(text.terminated ? 1 : 0).text(text.bytes);
}

// `limit` must be the bound at which the sender cut the text. An unterminated text is accepted
// just when it is exactly `limit` bytes long, while a terminated one may have any length up to it.
// The size and the NUL are looked at after both fields have been read, as && stops at the first
// failure.
bool bounded(Parser& in, BoundedText& text, size_t limit) {
    return in.boolean(text.terminated) && in.text(text.bytes, limit) &&
           // A text cut at its bound holds no NUL; one that ended holds
           // none inside either.
           text.bytes.find('\0') == std::string::npos &&
           (text.terminated || text.bytes.size() == limit);
}

}  // namespace

// The payload carries no field names or version, so the order of these calls is the format: decode
// below must read the same fields in the same order and widths.
std::string encode(const HostSetup& setup) {
    Builder out;
    out.text(setup.pluginFile)
        .text(setup.shownPath)
        .u8(setup.shipTexts ? 1 : 0)
        .text(setup.replayName)
        .u64(setup.replayBytes)
        .u64(setup.timeoutMicroseconds);
    // bytes() first moves the numbers still staged into the string. The result is a copy, since
    // the builder's own string ends with this function.
    return out.bytes();
}

// Fields are stored as they are read, so after false `setup` may be partly overwritten and is not
// to be used. finished() comes last to refuse bytes left over behind the last field.
bool decode(std::string_view payload, HostSetup& setup) {
    Parser in(payload);
    return in.text(setup.pluginFile) && in.text(setup.shownPath) && in.boolean(setup.shipTexts) &&
           in.text(setup.replayName) && in.u64(setup.replayBytes) &&
           setup.replayBytes <= common::kMaxCaptureBytes && in.u64(setup.timeoutMicroseconds) &&
           in.finished();
}

std::string encode(const LoadReport& report) {
    Builder out;
    out.u8(report.loaded ? 1 : 0)
        .text(report.loaderError)
        .u8(report.refused ? 1 : 0)
        .text(report.byName)
        .text(report.missing)
        .text(report.thrownType)
        .text(report.thrownWhat)
        .u8(report.bound ? 1 : 0)
        .text(report.runtime)
        .text(report.bindProblem);
    return out.bytes();
}

bool decode(std::string_view payload, LoadReport& report) {
    Parser in(payload);
    // The exception's type and text are held to 4096 bytes each, yet encode writes them uncut:
    // whoever fills the report has to keep them within that, or the whole report fails to decode.
    return in.boolean(report.loaded) && in.text(report.loaderError) && in.boolean(report.refused) &&
           in.text(report.byName) && in.text(report.missing) && in.text(report.thrownType, 4096) &&
           in.text(report.thrownWhat, 4096) && in.boolean(report.bound) &&
           in.text(report.runtime) && in.text(report.bindProblem) && in.finished();
}

// Counts each item with the 4 bytes of its length and stops before the sum passes half a payload,
// 524288 bytes. With items of 200000 bytes, two make 400008 and a third would make 600012, so the
// answer is 2. It is 0 when `first` is at or past the end.
size_t itemsInOneRequest(const std::vector<std::string>& items, size_t first) {
    size_t count = 0;
    size_t bytes = 0;
    while (first + count < items.size() && count < kMaxDevicesPerCall) {
        const size_t size = items[first + count].size() + 4;
        // The first item is taken whatever its size: a count of 0 for a large one would leave a
        // caller that steps by the count where it was.
        if (count > 0 && bytes + size > kMaxPayload / 2) {
            break;
        }
        bytes += size;
        ++count;
    }
    return count;
}

std::string encode(const CallRequest& request) {
    Builder out;
    out.u8(static_cast<uint8_t>(request.entry)).u32(static_cast<uint32_t>(request.devices.size()));
    for (const std::string& device : request.devices) {
        out.text(device);
    }
    out.i32(request.capacity).u8(request.exact ? 1 : 0).u32(request.jobs);
    return out.bytes();
}

bool decode(std::string_view payload, CallRequest& request) {
    Parser in(payload);
    uint8_t entry = 0;
    uint32_t count = 0;
    // The count is checked before the vector is sized by it, so a broken frame cannot ask for
    // billions of strings.
    if (!in.u8(entry) || !entryPointNumbered(entry, request.entry) || !in.u32(count) ||
        count == 0 || count > kMaxDevicesPerCall) {
        return false;
    }
    // Replaces the single empty device a fresh CallRequest starts with, and whatever an earlier
    // use left.
    request.devices.assign(count, "");
    for (std::string& device : request.devices) {
        if (!in.text(device)) {
            return false;
        }
    }
    return in.i32(request.capacity) && in.boolean(request.exact) && in.u32(request.jobs) &&
           request.jobs >= 1 && request.jobs <= kMaxJobs && in.finished();
}

void encodeStarted(Builder& out, uint32_t number, const char* command, size_t size, bool byProbe,
                   uint32_t call, uint64_t at) {
    // The number, length, flag, call and time take 4 + 4 + 1 + 4 + 8 = 21 bytes. kMaxCommandLine
    // leaves 64 below the payload bound, so a command cut here still fits in one frame.
    out.u32(number)
        .text(command, std::min(size, kMaxCommandLine))
        .u8(byProbe ? 1 : 0)
        .u32(call)
        .u64(at);
}

std::string encode(const CommandStarted& started) {
    Builder out(32 + started.command.size());
    encodeStarted(out, started.number, started.command.data(), started.command.size(),
                  started.byProbe, started.call, started.at);
    return out.bytes();
}

bool decode(std::string_view payload, CommandStarted& started) {
    Parser in(payload);
    return in.u32(started.number) && in.text(started.command, kMaxCommandLine) &&
           in.boolean(started.byProbe) && in.u32(started.call) && in.u64(started.at) &&
           in.finished();
}

std::string encode(const CommandText& text) {
    // The fields beside the piece take 4 + 1 + 4 = 9 bytes, within the 16 reserved. The piece is
    // not cut here: the sender splits its text at kTextPiece, the bound decode holds it to.
    Builder out(16 + text.piece.size());
    out.u32(text.number).u8(static_cast<uint8_t>(text.stream)).text(text.piece);
    return out.bytes();
}

bool decode(std::string_view payload, CommandText& text) {
    Parser in(payload);
    uint8_t stream = 0;
    // The number is checked before the cast below, as Stream has just the values 0 and 1.
    if (!in.u32(text.number) || !in.u8(stream) || stream > 1) {
        return false;
    }
    text.stream = static_cast<Stream>(stream);
    return in.text(text.piece, kTextPiece) && in.finished();
}

std::string encode(const CommandFinished& finished) {
    // The eight fields are all numbers and take 49 bytes together, so the reserved 64 hold them
    // without growing.
    Builder out(64);
    encodeInto(out, finished);
    return out.bytes();
}

void encodeInto(Builder& out, const CommandFinished& finished) {
    out.u32(finished.number)
        .i32(finished.result)
        .u64(finished.outputBytes)
        .u64(finished.errorBytes)
        .u64(finished.outputLines)
        .u8(finished.replayed ? 1 : 0)
        .u64(finished.microseconds)
        .u64(finished.at);
}

std::string encode(const RunRequest& request) {
    Builder out;
    out.u32(static_cast<uint32_t>(request.commands.size()));
    for (const std::string& command : request.commands) {
        out.text(command);
    }
    out.u32(request.jobs);
    return out.bytes();
}

bool decode(std::string_view payload, RunRequest& request) {
    Parser in(payload);
    uint32_t count = 0;
    // A run names at least one command, and the bound on the count again comes before the vector
    // is sized.
    if (!in.u32(count) || count == 0 || count > kMaxDevicesPerCall) {
        return false;
    }
    request.commands.assign(count, "");
    for (std::string& command : request.commands) {
        if (!in.text(command, kMaxCommandLine)) {
            return false;
        }
    }
    return in.u32(request.jobs) && request.jobs >= 1 && request.jobs <= kMaxJobs && in.finished();
}

std::string encode(const RunAnswer& answer) {
    Builder out;
    // Each text is cut at 524224 bytes. Two of them, their lengths and the result make 1048460 at
    // most, under the payload bound of 1048576.
    out.i32(answer.result)
        .text(answer.output.data(), std::min(answer.output.size(), kMaxRunText))
        .text(answer.error.data(), std::min(answer.error.size(), kMaxRunText));
    return out.bytes();
}

bool decode(std::string_view payload, RunAnswer& answer) {
    Parser in(payload);
    return in.i32(answer.result) && in.text(answer.output, kMaxRunText) &&
           in.text(answer.error, kMaxRunText) && in.finished();
}

bool decode(std::string_view payload, CommandFinished& finished) {
    Parser in(payload);
    // A duration above 10000000 seconds, about 115 days, makes the frame a broken one.
    return in.u32(finished.number) && in.i32(finished.result) && in.u64(finished.outputBytes) &&
           in.u64(finished.errorBytes) && in.u64(finished.outputLines) &&
           in.boolean(finished.replayed) && in.u64(finished.microseconds) &&
           finished.microseconds <= uint64_t{10000000} * 1000000 && in.u64(finished.at) &&
           in.finished();
}

std::string encodeAnswer(const Answer& answer) {
    // Beside the three texts, the fields take 32 bytes, so the 64 reserved leave room to spare.
    Builder out(64 + answer.thrownType.size() + answer.error.bytes.size() +
                answer.vendor.bytes.size());
    encodeAnswerInto(out, answer);
    return out.bytes();
}

void encodeAnswerInto(Builder& out, const Answer& answer) {
    out.u8(static_cast<uint8_t>(answer.end))
        .text(answer.thrownType)
        .i32(answer.result)
        .i32(answer.capacity)
        .i32(answer.count)
        .i32(answer.replacedAddress);
    bounded(out, answer.error);
    out.u8(answer.vendorIsNull ? 1 : 0);
    bounded(out, answer.vendor);
}

bool decodeAnswer(std::string_view payload, Answer& answer) {
    Parser in(payload);
    uint8_t end = 0;
    // noBuffers serves as the highest End accepted. A value added after it would be refused here
    // until this bound moves too.
    if (!in.u8(end) || end > static_cast<uint8_t>(Answer::End::noBuffers)) {
        return false;
    }
    answer.end = static_cast<Answer::End>(end);
    // The capacity is checked before replacedAddress is held against it. With a capacity of 4,
    // replacedAddress may be -1 to 3; with 0, just -1.
    return in.text(answer.thrownType, 4096) && in.i32(answer.result) && in.i32(answer.capacity) &&
           answer.capacity >= 0 && in.i32(answer.count) && in.i32(answer.replacedAddress) &&
           answer.replacedAddress >= -1 && answer.replacedAddress < answer.capacity &&
           bounded(in, answer.error, MAXMPIOERRORLEN) && in.boolean(answer.vendorIsNull) &&
           bounded(in, answer.vendor, kMaxVendorName) && in.finished();
}

std::string encodeName(const BoundedText& name) {
    Builder out(kNameFields + name.bytes.size());
    bounded(out, name);
    return out.bytes();
}

// `first` must be below names.size(), as the first name is written before any test. That also lets
// a name larger than kNamesInFrame travel alone. Names of 95 bytes take 100 each, so 655 of them
// fill a frame of 65536. The caller passes the returned index back in until it equals
// names.size().
size_t encodeNamesInto(Builder& out, const std::vector<BoundedText>& names, size_t first) {
    size_t bytes = 0;
    size_t next = first;
    do {
        bounded(out, names[next]);
        bytes += kNameFields + names[next].bytes.size();
        ++next;
    } while (next < names.size() &&
             bytes + kNameFields + names[next].bytes.size() <= kNamesInFrame);
    return next;
}

// The payload holds no count: names are read until its bytes run out. The first pass is made even
// on an empty payload, where the read fails. With `most` 2 and three names in the frame, the third
// pass returns false and the two names read before stay in `names`.
bool decodeNames(std::string_view payload, size_t most, std::vector<BoundedText>& names) {
    Parser in(payload);
    for (size_t taken = 0; taken == 0 || !in.finished(); ++taken) {
        BoundedText name;
        if (taken == most || !bounded(in, name, MAXMPIOPATHLEN)) {
            return false;
        }
        names.push_back(std::move(name));
    }
    return true;
}

std::string encodeEntry(EntryPoint entry) {
    Builder out;
    encodeEntryInto(out, entry);
    return out.bytes();
}

void encodeEntryInto(Builder& out, EntryPoint entry) {
    out.u8(static_cast<uint8_t>(entry));
}

bool decodeEntry(std::string_view payload, EntryPoint& entry) {
    Parser in(payload);
    uint8_t value = 0;
    return in.u8(value) && entryPointNumbered(value, entry) && in.finished();
}

std::string encode(const ExperimentRequest& request) {
    Builder out;
    out.text(request.name).u32(static_cast<uint32_t>(request.arguments.size()));
    for (const std::string& argument : request.arguments) {
        out.text(argument);
    }
    return out.bytes();
}

bool decode(std::string_view payload, ExperimentRequest& request) {
    Parser in(payload);
    uint32_t count = 0;
    // Unlike the devices of a call, a case's arguments may be none at all.
    if (!in.text(request.name, kMaxFactKey) || !in.u32(count) || count > kMaxDevicesPerCall) {
        return false;
    }
    request.arguments.assign(count, "");
    for (std::string& argument : request.arguments) {
        if (!in.text(argument, kMaxCommandLine)) {
            return false;
        }
    }
    return in.finished();
}

std::string encode(const Facts& facts) {
    Builder out;
    out.u32(static_cast<uint32_t>(facts.entries.size()));
    for (const auto& entry : facts.entries) {
        out.text(entry.first).text(entry.second);
    }
    return out.bytes();
}

bool decode(std::string_view payload, Facts& facts) {
    Parser in(payload);
    uint32_t count = 0;
    if (!in.u32(count) || count > kMaxFacts) {
        return false;
    }
    // Entries keep the order they were sent in, and a key sent twice stays twice. A count of 0 is
    // valid and leaves the list empty.
    facts.entries.assign(count, {});
    for (auto& entry : facts.entries) {
        if (!in.text(entry.first, kMaxFactKey) || !in.text(entry.second, kMaxFactValue)) {
            return false;
        }
    }
    return in.finished();
}

}  // namespace probe::wire
