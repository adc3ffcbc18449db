// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_FUZZ_CHECK_H
#define VXDMP_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with the failed condition; works without sanitizers too.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

#endif
