#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A binary loads only where the C library and libstdc++ provide every symbol
# version it needs. Fails when any needed version is above its ceiling, and
# names the symbol that raised it.
# Usage: check_symbol_versions.sh BINARY GLIBC_MAX GLIBCXX_MAX CXXABI_MAX
#   e.g. check_symbol_versions.sh libVeritasDMP.so 2.17 3.4.21 1.3.9
set -eu
binary=$1
failed=0
# "VERSION SYMBOL" for every versioned dynamic symbol; a static binary has none.
needs=$(objdump -T "$binary" 2>/dev/null |
    sed -n 's/.*[( ]\(GLIBC_[0-9.]*\|GLIBCXX_[0-9.]*\|CXXABI_[0-9.]*\)[) ] *\([^ ]*\)$/\1 \2/p' || true)
check() {
    family=$1
    ceiling=$2
    highest=$(printf '%s\n' "$needs" | grep "^${family}_" | sed "s/^${family}_//; s/ .*//" |
        sort -V | tail -n 1)
    if [ -z "$highest" ]; then
        echo "$(basename "$binary"): needs no ${family} version"
        return
    fi
    top=$(printf '%s\n%s\n' "$highest" "$ceiling" | sort -V | tail -n 1)
    if [ "$top" != "$ceiling" ]; then
        symbols=$(printf '%s\n' "$needs" | grep "^${family}_${highest} " | sed 's/^[^ ]* //' |
            sort -u | tr '\n' ' ')
        echo "FAIL: $(basename "$binary") needs ${family}_${highest}, above the ceiling ${family}_${ceiling}, for: ${symbols}" >&2
        failed=1
    else
        echo "$(basename "$binary"): ${family}_${highest} (ceiling ${ceiling})"
    fi
}
check GLIBC "$2"
check GLIBCXX "$3"
check CXXABI "$4"
exit "$failed"
