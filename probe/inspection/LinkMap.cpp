// SPDX-License-Identifier: Apache-2.0
#include "LinkMap.h"

#include <dlfcn.h>
#include <link.h>

namespace probe {

// Gives the symbol and wording for each string ABI, and searches the objects loaded in this
// process. Both searches walk the names that loadedObjects collects afresh on each call, so they
// follow the loader's order and nothing is kept between calls. Only names already in that list are
// opened, to look a symbol up.
const char* systemSymbol(StringAbi abi) {
    return abi == StringAbi::cxx11
               ? "_ZN12PemraProcess6systemEPKcPNSt7__cxx1112basic_stringIcSt11char_"
                 "traitsIcESaIcEEES8_ib"
               : "_ZN12PemraProcess6systemEPKcPSsS2_ib";
}

std::string abiDescription(StringAbi abi) {
    return abi == StringAbi::cxx11 ? "the C++11 string ABI (std::__cxx11::basic_string)"
                                   : "the old string ABI (std::string, _GLIBCXX_USE_CXX11_ABI=0)";
}

const char* abiShortName(StringAbi abi) {
    return abi == StringAbi::cxx11 ? "C++11" : "old";
}

std::vector<std::string> loadedObjects() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->emplace_back(
                info->dlpi_name != nullptr ? info->dlpi_name : "");
            // Zero keeps dl_iterate_phdr going; any other value would stop it at this object.
            return 0;
        },
        &names);
    return names;
}

std::string loadedLibraryNamed(const std::string& fileName) {
    for (const std::string& name : loadedObjects()) {
        const size_t slash = name.rfind('/');
        // The whole name after the last slash must match: "libx.so" does not find
        // "/lib/libx.so.1".
        if (slash != std::string::npos &&
            name.compare(slash + 1, std::string::npos, fileName) == 0) {
            return name;
        }
    }
    return "";
}

void* definitionOf(const char* symbol, std::string& where) {
    for (const std::string& name : loadedObjects()) {
        // The program itself has an empty name; it is the probe.
        if (name.empty()) {
            continue;
        }
        // RTLD_NOLOAD gives a handle only if the library is already loaded, but still adds a
        // reference, which the dlclose below gives back.
        void* library = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) {
            continue;
        }
        void* found = dlsym(library, symbol);
        dlclose(library);
        if (found != nullptr) {
            // dlsym searched the library's dependencies too: name the file
            // that holds the definition.
            Dl_info info{};
            where = dladdr(found, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : name;
            return found;
        }
    }
    return nullptr;
}

}  // namespace probe
