// SPDX-License-Identifier: Apache-2.0
// Topology files and the argument log write every byte that could be
// mistaken for a separator as %XX, so any device name survives a round trip.
#ifndef VXSIM_PERCENT_CODING_H
#define VXSIM_PERCENT_CODING_H

#include <string>

namespace vxsim {

// %XX for '%' and every byte outside the visible ASCII range (blank included).
std::string percentEncode(const std::string& raw);

// Turns %XX back into bytes; a '%' not followed by two hex digits stays.
std::string percentDecode(const std::string& encoded);

}  // namespace vxsim

#endif
