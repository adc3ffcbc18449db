// SPDX-License-Identifier: Apache-2.0
// Which PemraProcess::system a plug-in file needs, read from its dynamic
// symbol table: the string ABI it was built with, whatever the probe's own.
#ifndef MPIO_PROBE_NEEDED_RUNNER_H
#define MPIO_PROBE_NEEDED_RUNNER_H

#include <string>
#include <vector>

#include "LinkMap.h"

namespace probe {

// The string ABIs whose PemraProcess::system the ELF file at `path` leaves
// undefined. Empty when it needs neither, or cannot be read as a 64-bit
// ELF file with a dynamic symbol table; every offset is checked, so any
// file is safe to read.
std::vector<StringAbi> neededRunners(const std::string& path);

}  // namespace probe

#endif
