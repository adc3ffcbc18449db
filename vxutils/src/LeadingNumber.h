// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_LEADING_NUMBER_H
#define VXDMP_LEADING_NUMBER_H

#include <cstdint>
#include <string>

// The decimal number at the start of `text`, read the way atoi reads it
// (leading white space, an optional sign, digits up to the first non-digit;
// 0 without digits), except that values beyond the 32-bit range saturate at
// its limits instead of being undefined.
int32_t leadingNumber(const std::string& text);

#endif
