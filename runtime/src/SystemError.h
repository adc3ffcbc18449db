// SPDX-License-Identifier: Apache-2.0
#ifndef PEMRA_SYSTEM_ERROR_H
#define PEMRA_SYSTEM_ERROR_H

#include <string>

namespace pemra {

// "what: call: the system's text for `error`", naming the system call that
// failed so that an administrator can tell which limit was hit. Safe from
// any thread, and safe to call with no file descriptor left.
std::string systemError(const char* what, const char* call, int error);

}  // namespace pemra

#endif
