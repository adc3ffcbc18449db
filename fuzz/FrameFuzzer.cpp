// SPDX-License-Identifier: Apache-2.0
// The probe's side of the channel on any bytes a host process could send:
// the frame splitter, fed in pieces of any size, and the decoder of each
// kind. It never crashes, never holds more than a bounded frame, and what a
// decoder accepts encodes back to the very payload it came from: a field
// read is a field the host could have written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "Messages.h"

namespace {

using namespace probe::wire;

template <typename Message>
void roundTrip(std::string_view payload) {
    Message message;
    if (decode(payload, message)) {
        FUZZ_CHECK(encode(message) == payload);
    }
}

void decodeAs(const Frame& frame) {
    switch (frame.kind) {
        case kSetup:
            roundTrip<HostSetup>(frame.payload);
            break;
        case kLoaded:
            roundTrip<LoadReport>(frame.payload);
            break;
        case kCall:
            roundTrip<CallRequest>(frame.payload);
            break;
        case kRun:
            roundTrip<RunRequest>(frame.payload);
            break;
        case kCommandStarted:
            roundTrip<CommandStarted>(frame.payload);
            break;
        case kCommandText:
            roundTrip<CommandText>(frame.payload);
            break;
        case kCommandFinished:
            roundTrip<CommandFinished>(frame.payload);
            break;
        case kRunAnswer:
            roundTrip<RunAnswer>(frame.payload);
            break;
        case kAnswer: {
            probe::Answer answer;
            if (decodeAnswer(frame.payload, answer)) {
                FUZZ_CHECK(encodeAnswer(answer) == frame.payload);
            }
            break;
        }
        case kName: {
            std::vector<probe::BoundedText> names;
            if (decodeNames(frame.payload, frame.payload.size(), names)) {
                FUZZ_CHECK(!names.empty());
                std::string again;
                for (const probe::BoundedText& name : names) {
                    again += encodeName(name);
                }
                FUZZ_CHECK(again == frame.payload);
                // Sent again as the host sends them: split into frames, the
                // same names in the same order.
                std::vector<probe::BoundedText> split;
                for (size_t next = 0; next < names.size();) {
                    Builder out;
                    next = encodeNamesInto(out, names, next);
                    FUZZ_CHECK(decodeNames(out.bytes(), names.size() - split.size(), split));
                }
                FUZZ_CHECK(split.size() == names.size());
                for (size_t i = 0; i < names.size(); ++i) {
                    FUZZ_CHECK(split[i].bytes == names[i].bytes &&
                               split[i].terminated == names[i].terminated);
                }
            }
            break;
        }
        case kCalling: {
            probe::EntryPoint entry{};
            if (decodeEntry(frame.payload, entry)) {
                FUZZ_CHECK(encodeEntry(entry) == frame.payload);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte sets the size of the pieces the stream arrives in.
    const size_t piece = 1 + data[0] % 64;
    Splitter splitter;
    for (size_t at = 1; at < size; at += piece) {
        splitter.append(reinterpret_cast<const char*>(data) + at, std::min(piece, size - at));
        Frame frame;
        for (;;) {
            const Splitter::Status status = splitter.next(frame);
            if (status != Splitter::Status::frame) {
                FUZZ_CHECK(status != Splitter::Status::tooLong ||
                           splitter.refusedLength() > kMaxPayload);
                break;
            }
            FUZZ_CHECK(frame.payload.size() <= kMaxPayload);
            decodeAs(frame);
        }
    }
    return 0;
}
