// The host runtime's symbols as the loader sees them.
#ifndef MPIO_PROBE_RUNTIME_SYMBOLS_H
#define MPIO_PROBE_RUNTIME_SYMBOLS_H

#include <string>

namespace probe {

// PemraProcess::system in the two string ABIs of libstdc++.
constexpr const char kSystemCxx11[] =
    "_ZN12PemraProcess6systemEPKcPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_ib";
constexpr const char kSystemOld[] = "_ZN12PemraProcess6systemEPKcPSsS2_ib";

// The host runtime among the libraries the plug-in loaded, or empty.
std::string runtimeLibraryPath(void* pluginHandle);

// When the plug-in's runtime lacks the PemraProcess::system of the probe's
// own string ABI, a plug-in of that ABI cannot load in a host. The probe
// loads it all the same, only because it defines that symbol itself (to
// trace it). Returns false then, with the loader's message a host would see.
bool loadsInAHost(void* pluginHandle, std::string& loaderError);

}  // namespace probe

#endif
