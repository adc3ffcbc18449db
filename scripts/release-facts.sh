# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=sh
# Sourced by the release scripts: what they read of a release build and of
# its binaries, the same way in each.

# fact VARIANT NAME: one of the facts the variant's build was configured
# with (version, string_abi, tarball, other_tarball, ceilings).
fact() {
    sed -n "s/^$2=//p" "build/release-$1/release-facts.sh" | tr -d "'"
}

is_elf() {
    [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = "177ELF" ]
}

# The GNU build-id of an ELF file, or nothing.
build_id() {
    readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: //p'
}

# debug_file ROOT ID: where the debug file of build-id ID lies below ROOT,
# as gdb looks for it.
debug_file() {
    echo "$1/.build-id/${2%"${2#??}"}/${2#??}.debug"
}
