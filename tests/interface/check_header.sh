#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The plug-in's header as hosts compile it: as C89, C99 and C11 and as
# C++98 to C++20, strictly, with its prototypes and without them beside a
# host's own init.
# Usage: check_header.sh C_COMPILER CXX_COMPILER INCLUDE_DIR SOURCE_DIR
set -eu
cc=$1
cxx=$2
include=$3
sources=$4
failed=0
for source in HeaderAlone.c HeaderWithPrototypes.c; do
    for standard in c89 c99 c11; do
        if ! "$cc" -std="$standard" -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
            -I "$include" "$sources/$source"; then
            echo "check_header: $source does not compile as $standard" >&2
            failed=1
        fi
    done
    for standard in c++98 c++11 c++14 c++17 c++20; do
        if ! "$cxx" -x c++ -std="$standard" -pedantic-errors -Wall -Wextra -Werror -fsyntax-only \
            -I "$include" "$sources/$source"; then
            echo "check_header: $source does not compile as $standard" >&2
            failed=1
        fi
    done
done
[ "$failed" -eq 0 ] && echo "the header compiles as C89 to C11 and C++98 to C++20, with and without its prototypes"
exit "$failed"
