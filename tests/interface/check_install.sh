#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# cmake --install lays the plug-in out as a host expects, the runtime only
# when asked for, and the run path then finds it with a clean environment.
# The probe, its manual and the simulator, installed under DESTDIR with the
# prefix /usr, find each other wherever the install folders put them.
# Usage: check_install.sh BUILD_DIR PROBE
set -eu
build=$1
probe=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
plugin=$(find "$prefix" -name libVeritasDMP.so)
[ -n "$plugin" ] || fail "the plug-in was not installed"
[ -f "$prefix/include/VeritasDMP.h" ] || fail "the header was not installed"
[ -z "$(find "$prefix" -name 'libPemraLib.so*')" ] || fail "the runtime was installed unasked"

cmake --install "$build" --prefix "$prefix" --component runtime >/dev/null
runtime="$(dirname "$(dirname "$plugin")")/Base64/libPemraLib.so"
[ -f "$runtime" ] || fail "the runtime is not in the Base64 folder beside the plug-in's: $runtime"

output=$(env -i PATH=/usr/bin:/bin "$probe" --plugin "$plugin" --simulate list 2>&1) ||
    fail "the installed plug-in did not load from a clean environment: $output"
case "$output" in
    *"4 multipath devices"*) ;;
    *) fail "unexpected listing: $output" ;;
esac

staged="$prefix/staged"
for component in plugin runtime tools simulator; do
    DESTDIR=$staged cmake --install "$build" --prefix /usr --component "$component" >/dev/null
done
[ -f "$staged/usr/share/man/man1/mpio-probe.1" ] || fail "the manual was not installed"
[ -f "$staged/usr/share/bash-completion/completions/mpio-probe" ] ||
    fail "the bash completion was not installed"
for command in list is paths offline doctor why conform usage-error common; do
    [ -f "$staged/usr/share/mpio-probe/schemas/$command.schema.json" ] ||
        fail "the schema of $command's document was not installed"
done
[ -f "$staged/usr/share/man/man3/VeritasDMP.3" ] || fail "the entry points' manual was not installed"
output=$(env -i PATH=/usr/bin:/bin "$staged/usr/bin/mpio-probe" --simulate list 2>&1) ||
    fail "the probe installed under /usr did not list the example: $output"
case "$output" in
    *"4 multipath devices"*) ;;
    *) fail "unexpected listing from the probe installed under /usr: $output" ;;
esac
echo "installed as expected: $plugin, $runtime, and under $staged/usr"
