// SPDX-License-Identifier: Apache-2.0
// libstdc++'s two std::string ABIs, which give PemraProcess::system two
// manglings: a plug-in binds to the one it was built with. Free of
// std::string itself, so that code of either ABI can include it.
#ifndef MPIO_PROBE_STRING_ABI_H
#define MPIO_PROBE_STRING_ABI_H

namespace probe {

enum class StringAbi { cxx11, old };
constexpr StringAbi kStringAbis[] = {StringAbi::cxx11, StringAbi::old};

// The mangled name of PemraProcess::system in `abi`.
const char* systemSymbol(StringAbi abi);
// "C++11" or "old".
const char* abiShortName(StringAbi abi);

}  // namespace probe

#endif
