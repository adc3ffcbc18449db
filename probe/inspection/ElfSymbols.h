// SPDX-License-Identifier: Apache-2.0
// Which PemraProcess::system an ELF file needs or defines, read from its
// dynamic symbol table without loading it: the string ABI a plug-in was
// built with, and the one a runtime serves, whatever the probe's own.
// Reading a file runs none of its code, so the probe itself may read any.
#ifndef MPIO_PROBE_ELF_SYMBOLS_H
#define MPIO_PROBE_ELF_SYMBOLS_H

#include <string>
#include <vector>

#include "LinkMap.h"

namespace probe {

// The string ABIs whose PemraProcess::system the file at `path` leaves
// undefined. Empty when it needs neither, or cannot be read as a 64-bit
// ELF file with a dynamic symbol table; every offset and size in the file
// is checked against the file, so any file is safe to read.
std::vector<StringAbi> neededRunners(const std::string& path);

// The string ABIs whose PemraProcess::system the file defines, read the
// same way.
std::vector<StringAbi> definedRunners(const std::string& path);

// The file's GNU build-id, in hex, or empty when it has none.
std::string buildIdOf(const std::string& path);

}  // namespace probe

#endif
