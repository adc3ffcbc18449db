// SPDX-License-Identifier: Apache-2.0
// The libraries loaded beside a plug-in, as the dynamic loader lists them,
// and the host runtime's PemraProcess::system among them.
#ifndef MPIO_PROBE_LINK_MAP_H
#define MPIO_PROBE_LINK_MAP_H

#include <string>
#include <vector>

#include "StringAbi.h"

namespace probe {

// "the C++11 string ABI (std::__cxx11::basic_string)" and the like.
std::string abiDescription(StringAbi abi);

// Every object in the plug-in's namespace, the program first, in the
// loader's order; empty when `pluginHandle` is not an open library.
std::vector<std::string> loadedObjects(void* pluginHandle);

// The first loaded object whose file name is `fileName`, or empty.
std::string loadedLibraryNamed(void* pluginHandle, const std::string& fileName);

// The first loaded object, in the loader's order, that defines `symbol` at
// an address other than `exclude`; null when none does. `where` names the
// file that holds the definition.
void* definitionOf(void* pluginHandle, const char* symbol, const void* exclude, std::string& where);

}  // namespace probe

#endif
