// SPDX-License-Identifier: Apache-2.0
// The objects loaded in this process, as the dynamic loader lists them, and
// the host runtime's PemraProcess::system among them.
#ifndef MPIO_PROBE_LINK_MAP_H
#define MPIO_PROBE_LINK_MAP_H

#include <string>
#include <vector>

#include "StringAbi.h"

namespace probe {

// "the C++11 string ABI (std::__cxx11::basic_string)" and the like.
std::string abiDescription(StringAbi abi);

// Every object loaded, the program first (with an empty name), in the
// loader's order. Callable from a plug-in's initialisers, inside dlopen.
std::vector<std::string> loadedObjects();

// The first loaded library whose file name is `fileName`, or empty.
std::string loadedLibraryNamed(const std::string& fileName);

// The first loaded library, in the loader's order, that defines `symbol`;
// the program itself is left out. Null when none does; `where` names the
// file that holds the definition.
void* definitionOf(const char* symbol, std::string& where);

}  // namespace probe

#endif
