// SPDX-License-Identifier: Apache-2.0
// Device path to device short name: properties any result must have.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "VeritasDMP_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::string shortName = "previous";
    GetDevShortName(path, shortName);

    std::string despaced = path;
    despaced.erase(std::remove(despaced.begin(), despaced.end(), ' '), despaced.end());
    FUZZ_CHECK(shortName.find(' ') == std::string::npos);
    FUZZ_CHECK(shortName.find('/') == std::string::npos);
    // It is what stands behind the last slash, once one trailing slash goes.
    std::string trimmed = despaced;
    if (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    FUZZ_CHECK(trimmed.size() >= shortName.size());
    FUZZ_CHECK(trimmed.compare(trimmed.size() - shortName.size(), shortName.size(), shortName) ==
               0);
    const size_t before = trimmed.size() - shortName.size();
    FUZZ_CHECK(before == 0 || trimmed[before - 1] == '/');

    std::string again = "x";
    GetDevShortName(shortName, again);
    FUZZ_CHECK(again == shortName);
    return 0;
}
