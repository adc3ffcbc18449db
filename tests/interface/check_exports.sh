#!/bin/sh
# The plug-in's dynamic interface, as the loader and a host see it.
# Usage: check_exports.sh PLUGIN PROBE EXPECTED_EXPORTS [STRING_ABI]
# EXPECTED_EXPORTS names the C++11 string ABI's symbols; with STRING_ABI
# "old" the same functions are expected with the old ABI's std::string.
set -eu
plugin=$1
probe=$2
expected=$3
abi=${4:-cxx11}
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

actual=$(nm -D --defined-only "$plugin" | awk '{print $3}' | c++filt | LC_ALL=C sort)
if [ "$abi" = old ]; then
    want=$(sed 's/std::__cxx11::/std::/g' "$expected" | LC_ALL=C sort)
else
    want=$(LC_ALL=C sort "$expected")
fi
if [ "$actual" != "$want" ]; then
    fail "exported symbols differ from $expected:"
    printf '%s\n' "$want" >"${TMPDIR:-/tmp}/want.$$"
    printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/want.$$" - >&2 || true
    rm -f "${TMPDIR:-/tmp}/want.$$"
fi

dynamic=$(readelf -d "$plugin")
printf '%s\n' "$dynamic" | grep -q '(NEEDED).*\[libPemraLib\.so\]' ||
    fail "libPemraLib.so is not a needed library"
printf '%s\n' "$dynamic" | grep -q '(RUNPATH).*\[\$ORIGIN:\$ORIGIN/\.\./Base64\]$' ||
    fail "run path is not \$ORIGIN:\$ORIGIN/../Base64"
printf '%s\n' "$dynamic" | grep -q '(FLAGS).*BIND_NOW' || fail "BIND_NOW is not set"

# Alone in a folder, with no libPemraLib.so reachable, it must not load, and
# the loader must say which library is missing.
lonely=$(mktemp -d)
cp "$plugin" "$lonely/"
if output=$(env -u LD_LIBRARY_PATH "$probe" --plugin "$lonely/libVeritasDMP.so" list 2>&1); then
    fail "loaded without libPemraLib.so"
fi
case "$output" in
    *"libPemraLib.so: cannot open shared object file"*) ;;
    *) fail "the loader's error does not name libPemraLib.so: $output" ;;
esac
rm -rf "$lonely"

[ "$failed" -eq 0 ] && echo "interface as expected"
exit "$failed"
