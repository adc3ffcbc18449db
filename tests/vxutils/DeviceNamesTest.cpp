// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "VeritasDMP_utils.h"

namespace {

// Blanks are dropped wherever they stand, then one closing slash, and what follows the last slash
// left is the name. "/dev/sdc/ " thus becomes "/dev/sdc/", "/dev/sdc" and "sdc", while
// "/dev/sdc//" keeps one slash at its end and gives "". Tabs, line feeds and shell characters
// stay.
TEST(GetDevShortNameTest, ReducesDevicePathsToTheVolumeManagersName) {
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/dev/vx/dmp/disk_7", "disk_7"},
        {"sdc", "sdc"},
        {"/dev/sdc/", "sdc"},
        {"sdc/", "sdc"},
        {"/dev/sdc/ ", "sdc"},
        {"/dev/sdc//", ""},
        {"/", ""},
        {"//", ""},
        {"///", ""},
        {"", ""},
        {"   ", ""},
        {" /dev/ vx/dmp/disk 7 ", "disk7"},
        {"/dev/vx/dmp/a\tb", "a\tb"},
        {"/dev/vx/dmp/a\nb", "a\nb"},
        {"/dev/vx/dmp/it's;$x|y", "it's;$x|y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.path + "]");
        // Must be gone afterwards, also where the expected name is empty.
        std::string shortName = "previous content";
        GetDevShortName(c.path, shortName);
        EXPECT_EQ(shortName, c.expected);
    }
}

// As many characters are written as the shorter string has: "ab1" over "xyzw" changes three and
// keeps the w, and "abcdef" over "xy" stops after two. The byte \xe4 comes through unchanged.
TEST(StringToUpperTest, WritesOverTargetWithinItsLength) {
    const struct {
        std::string source;
        std::string target;
        std::string expected;
    } cases[] = {
        {"ab1", "xyzw", "AB1w"},
        {"", "keep", "keep"},
        {"abc", "abc", "ABC"},
        {"\xe4z", "..", "\xe4Z"},
        // A target shorter than the source is filled, never lengthened.
        {"abcdef", "xy", "AB"},
        {"abc", "", ""},
        // Both longer than any short-string buffer: the target lives on
        // the heap, where a write past it reaches other memory.
        {std::string(1000, 'a'), std::string(40, 'x'), std::string(40, 'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.source.substr(0, 20) + "] over [" + c.target + "]");
        std::string source = c.source;
        std::string target = c.target;
        const std::string result = StringToUpper(source, target);
        EXPECT_EQ(target, c.expected);
        // Reading the terminator at size() is allowed, and a write one byte too far would show
        // there.
        EXPECT_EQ(target.c_str()[target.size()], '\0') << "a byte past the target was written";
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(source, c.source);
    }
}

// Source and target may be the same string, since each character is read before its own place is
// overwritten.
TEST(StringToUpperTest, UpperCasesInPlaceWhenSourceIsTarget) {
    std::string s = "disk_a";
    EXPECT_EQ(StringToUpper(s, s), "DISK_A");
    EXPECT_EQ(s, "DISK_A");
}

}  // namespace
