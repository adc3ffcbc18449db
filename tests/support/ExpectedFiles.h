// SPDX-License-Identifier: Apache-2.0
// Whole expected outputs, kept as files under tests/data/ beside the inputs
// that make them, one file a case. A test compares what it got with its
// file, whole, and fails with a unified diff. With VXDMP_UPDATE_EXPECTED
// set, it writes what it got in the file's place instead: `make expected`
// runs the suite so, and `git diff tests/data` shows what changed, to be
// reviewed like code.
#ifndef VXDMP_TESTS_EXPECTED_FILES_H
#define VXDMP_TESTS_EXPECTED_FILES_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ShellRun.h"
#include "ShellWord.h"
#include "TemporaryFolder.h"

// The file `name` under tests/data, or "" with `found` false.
inline std::string dataFile(const std::string& name, bool& found) {
    std::ifstream in(std::string(VXDMP_TESTS_DATA) + "/" + name, std::ios::binary);
    found = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string dataFile(const std::string& name) {
    bool found = false;
    std::string text = dataFile(name, found);
    EXPECT_TRUE(found) << "no file tests/data/" << name;
    return text;
}

inline void expectFile(const std::string& actual, const std::string& name) {
    const std::string path = std::string(VXDMP_TESTS_DATA) + "/" + name;
    if (std::getenv("VXDMP_UPDATE_EXPECTED") != nullptr) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    bool found = false;
    const std::string expected = dataFile(name, found);
    if (!found) {
        ADD_FAILURE() << "no expected output tests/data/" << name
                      << "; make expected writes it from this run";
        return;
    }
    if (actual == expected) {
        return;
    }
    TemporaryFolder folder;
    std::ofstream(folder.file("actual"), std::ios::binary) << actual;
    ADD_FAILURE() << "the output differs from tests/data/" << name << ":\n"
                  << runShell("diff -u " + quoteShellWord(path) + " " +
                              quoteShellWord(folder.file("actual")))
                         .output;
}

#endif
