#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Each binary is built as distributions build theirs: read-only relocations
# bound at load (RELRO, BIND_NOW), an executable position-independent, the
# stack protector in use (__stack_chk_fail imported) and, where the binary
# calls a C-library function that fortification checks, at least one
# checked (__*_chk) call. Names every property that is missing.
# Usage: check_hardening.sh LIBC BINARY...
#   LIBC: the C library whose checked functions count (e.g. the sysroot's)
set -eu
libc=$1
shift
# The functions the C library offers a checked form of.
checkable=$(nm -D --defined-only "$libc" | awk '{print $3}' | sed -n 's/@.*//; s/^__\(.*\)_chk$/\1/p' |
    sort -u)
# Without the list every binary would pass the fortification check unread.
if [ -z "$checkable" ]; then
    echo "FAIL: $libc: no checked functions read from it; is it the C library?" >&2
    exit 1
fi
failed=0
for binary in "$@"; do
    name=$(basename "$binary")
    missing=""
    headers=$(readelf -lW "$binary")
    dynamic=$(readelf -dW "$binary")
    imports=$(nm -D --undefined-only "$binary" | awk '{print $2}' | sed 's/@.*//' | sort -u)
    printf '%s\n' "$headers" | grep -q GNU_RELRO || missing="$missing RELRO"
    printf '%s\n' "$dynamic" | grep -Eq 'BIND_NOW|Flags: .*NOW' || missing="$missing BIND_NOW"
    # An executable (fixed addresses, or a program interpreter) must be PIE.
    executable=no
    if readelf -hW "$binary" | grep -q 'Type: *EXEC'; then
        executable=yes
        missing="$missing PIE"
    elif printf '%s\n' "$headers" | grep -q INTERP; then
        executable=yes
        printf '%s\n' "$dynamic" | grep -Eq 'Flags: .*PIE' || missing="$missing PIE"
    fi
    printf '%s\n' "$imports" | grep -qx __stack_chk_fail || missing="$missing stack-protector"
    unchecked=$(printf '%s\n' "$imports" | grep -Fx "$checkable" | tr '\n' ' ' || true)
    if [ -n "$unchecked" ] && ! printf '%s\n' "$imports" | grep -q '^__.*_chk$'; then
        missing="$missing fortify(calls ${unchecked% } without a checked form)"
    fi
    if [ -n "$missing" ]; then
        echo "FAIL: $name lacks:$missing" >&2
        failed=1
    else
        fortified="fortified"
        printf '%s\n' "$imports" | grep -q '^__.*_chk$' || fortified="no call to fortify"
        [ "$executable" = yes ] && kind=", PIE" || kind=""
        echo "$name: RELRO, BIND_NOW, stack protector, $fortified$kind"
    fi
done
exit "$failed"
