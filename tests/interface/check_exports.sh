#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The plug-in's dynamic interface, as the loader and a host see it.
# Usage: check_exports.sh PLUGIN PROBE EXPECTED_EXPORTS STRING_ABI RUNTIME FOLDER
# EXPECTED_EXPORTS names the C++11 string ABI's symbols; with STRING_ABI
# "old" the same functions are expected with the old ABI's std::string.
# RUNTIME is the host runtime's file name, FOLDER the one beside the
# plug-in's where a host keeps it.
set -eu
plugin=$1
probe=$2
expected=$3
abi=$4
runtime=$5
folder=$6
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

actual=$(nm -D --defined-only "$plugin" | awk '{print $3}' | c++filt | LC_ALL=C sort)
if [ "$abi" = old ]; then
    want=$(sed 's/std::__cxx11::/std::/g' "$expected" | LC_ALL=C sort)
else
    want=$(LC_ALL=C sort "$expected")
fi
if [ "$actual" != "$want" ]; then
    fail "exported symbols differ from $expected:"
    printf '%s\n' "$want" >"$work/want"
    printf '%s\n' "$actual" | diff "$work/want" - >&2 || true
fi

dynamic=$(readelf -d "$plugin")
printf '%s\n' "$dynamic" | grep -qF "(NEEDED)             Shared library: [$runtime]" ||
    fail "$runtime is not a needed library"
# shellcheck disable=SC2016
printf '%s\n' "$dynamic" | grep -qF '(RUNPATH)            Library runpath: [$ORIGIN:$ORIGIN/../'"$folder]" ||
    fail "run path is not \$ORIGIN:\$ORIGIN/../$folder"
printf '%s\n' "$dynamic" | grep -q '(FLAGS).*BIND_NOW' || fail "BIND_NOW is not set"

# Alone in a folder, with no runtime reachable, it must not load, and the
# loader must say which library is missing.
lonely=$work/lonely
mkdir "$lonely"
cp "$plugin" "$lonely/"
if output=$(env -u LD_LIBRARY_PATH "$probe" --plugin "$lonely/libVeritasDMP.so" list 2>&1); then
    fail "loaded without libPemraLib.so"
fi
case "$output" in
    *"$runtime: cannot open shared object file"*) ;;
    *) fail "the loader's error does not name $runtime: $output" ;;
esac

[ "$failed" -eq 0 ] && echo "interface as expected"
exit "$failed"
