// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_TESTS_BUFFER_EXPECTATIONS_H
#define VXDMP_TESTS_BUFFER_EXPECTATIONS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuardedBuffer.h"

// The first entries of `buffers` hold `expected`, NUL-terminated with the
// bytes behind the NUL untouched; every later entry is untouched. A write
// past any buffer has faulted before.
inline void expectEntries(GuardedBufferList& buffers, const std::vector<std::string>& expected) {
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (i < expected.size()) {
            EXPECT_EQ(buffers[i].text(), expected[i]) << "entry " << i;
            EXPECT_TRUE(buffers[i].tailUntouched()) << "entry " << i;
        } else {
            EXPECT_TRUE(buffers[i].untouched()) << "entry " << i;
        }
    }
}

#endif
