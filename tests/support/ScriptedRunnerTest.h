// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_TESTS_SCRIPTED_RUNNER_TEST_H
#define VXDMP_TESTS_SCRIPTED_RUNNER_TEST_H

#include <gtest/gtest.h>

#include "ScriptedRunner.h"

// Fixture that starts every test with an empty script and checks at its end
// that every scripted run was consumed by the code under test.
class ScriptedRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { runner().reset(); }
    void TearDown() override {
        EXPECT_EQ(runner().pendingRuns(), 0u) << "scripted runs left unused";
    }
    static ScriptedRunner& runner() { return ScriptedRunner::instance(); }
};

#endif
