// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_TESTS_SCRIPTED_RUNNER_TEST_H
#define VXDMP_TESTS_SCRIPTED_RUNNER_TEST_H

#include <gtest/gtest.h>

#include "ScriptedRunner.h"

// Fixture that starts every test with an empty script and checks at its end
// that every scripted run was consumed by the code under test, that no
// command ran unscripted, and that each reached the runner as its contract
// asks: with both strings empty.
class ScriptedRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { runner().reset(); }
    void TearDown() override {
        EXPECT_EQ(runner().pendingRuns(), 0u) << "scripted runs left unused";
        checkCalls();
    }
    static ScriptedRunner& runner() { return ScriptedRunner::instance(); }
    // For each case of a table: the calls so far checked, then a new script.
    static void restart() {
        checkCalls();
        runner().reset();
    }

  private:
    static void checkCalls() {
        for (const RecordedCall& call : runner().calls()) {
            EXPECT_FALSE(call.unscripted) << "unscripted command: " << call.command;
            EXPECT_TRUE(call.stringsEmpty) << "strings not empty for: " << call.command;
        }
    }
};

#endif
