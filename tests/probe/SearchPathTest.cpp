// SPDX-License-Identifier: Apache-2.0
// A program found on a search path as the shell finds it: an empty entry,
// leading, trailing or between two others, means the working folder.
#include <gtest/gtest.h>
#include <string>

#include "FilePaths.h"
#include "ShellRun.h"
#include "TemporaryFolder.h"
#include "WorkingFolder.h"

namespace {

TEST(SearchPathTest, AnEmptyEntryIsTheWorkingFolder) {
    TemporaryFolder here;
    TemporaryFolder elsewhere;
    runShell("printf '#!/bin/sh\\n' >" + here.quoted() + "/tool && chmod +x " + here.quoted() +
             "/tool && mkdir " + here.quoted() + "/folder");
    const WorkingFolder working(here.path());
    ASSERT_TRUE(working.moved());
    const std::string other = elsewhere.path();
    const struct {
        std::string searchPath;
        const char* program;
        std::string found;
    } cases[] = {
        {":" + other, "tool", "./tool"},
        {other + ":", "tool", "./tool"},
        {other + "::" + other, "tool", "./tool"},
        {"", "tool", "./tool"},
        {other, "tool", ""},
        {":" + other, "folder", ""},  // a folder of the name is no program
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.searchPath + "' " + c.program);
        EXPECT_EQ(probe::firstOnSearchPath(c.searchPath, c.program), c.found);
    }
}

}  // namespace
