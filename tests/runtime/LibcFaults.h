// SPDX-License-Identifier: Apache-2.0
// Makes one call of the C library fail on demand, for the runner's error
// paths: this program defines pipe2, fcntl, posix_spawn and three of its
// set-up calls, poll (and the checked poll of fortified builds), read and
// waitpid itself, and the runtime, linked to it, binds to these definitions
// before the C library's. Unarmed, each forwards to the C library.
#ifndef VXDMP_TESTS_LIBC_FAULTS_H
#define VXDMP_TESTS_LIBC_FAULTS_H

#include <string>

namespace libc_faults {

// The next `skip` calls of `function` pass, the one after fails with
// `error`; later calls pass again.
void arm(const std::string& function, int error, int skip = 0);
void disarm();
// Whether the armed failure happened.
bool fired();
// How many times fcntl was asked for a descriptor's flags (F_GETFD).
long descriptorFlagQueries();

}  // namespace libc_faults

#endif
