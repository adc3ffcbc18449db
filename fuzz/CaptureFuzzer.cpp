// SPDX-License-Identifier: Apache-2.0
// The capture reader on any input: it never crashes, refuses with a reason
// that is safe to show, and what it accepts writes back to a text it reads
// the same way again, itself safe to show.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CaptureFile.h"
#include "FuzzCheck.h"

namespace {

bool safeToShow(const std::string& text, bool lineFeeds) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && !(lineFeeds && byte == '\n')) || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    common::Capture capture;
    std::string problem;
    if (!common::readCapture(text, "capture", capture, problem)) {
        FUZZ_CHECK(problem.rfind("capture, line ", 0) == 0);
        FUZZ_CHECK(safeToShow(problem, false));
        return 0;
    }
    const std::string written = common::writeCapture(capture);
    FUZZ_CHECK(safeToShow(written, true));
    common::Capture again;
    FUZZ_CHECK(common::readCapture(written, "capture", again, problem));
    FUZZ_CHECK(common::writeCapture(again) == written);
    return 0;
}
