#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the build and tests need, only when something
# is missing, so that a fresh clone on a new machine works with one command.
# Usage: install-deps.sh [demo|all|release]
#   demo: what the probe, the plug-in, the runtime and the simulator need
#   all (the default): also the tests, benchmarks, fuzzers and static checks
#   release: all, and what the sysroot builds, the packages and their
#            checks need
set -eu
profile=${1:-all}

# command-or-file:package
demo="
cmake:cmake
ninja:ninja-build
g++:g++
/usr/include/nlohmann/json.hpp:nlohmann-json3-dev
grep:grep
mawk:mawk
"
all="
clang++:clang
clang-tidy:clang-tidy
clang-format:clang-format
/usr/include/gtest/gtest.h:libgtest-dev
/usr/include/gmock/gmock.h:libgmock-dev
/usr/include/benchmark/benchmark.h:libbenchmark-dev
/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-dev
script:bsdutils
tmux:tmux
/usr/share/bash-completion/bash_completion:bash-completion
man:man-db
pkg-config:pkgconf
abidiff:abigail-tools
shellcheck:shellcheck
/usr/lib/python3/dist-packages/jsonschema/__init__.py:python3-jsonschema
"
release="
debootstrap:debootstrap
curl:curl
/usr/src/googletest/CMakeLists.txt:googletest
rpmbuild:rpm
rpmlint:rpmlint
lintian:lintian
"
case $profile in
    demo) needs=$demo ;;
    all) needs="$demo $all" ;;
    release) needs="$demo $all $release" ;;
    *) echo "install-deps: unknown profile $profile" >&2; exit 2 ;;
esac

missing=""
for entry in $needs; do
    what=${entry%%:*}
    package=${entry#*:}
    # A file pattern is expanded on purpose; its first match must exist.
    # shellcheck disable=SC2086
    case "$what" in
        /*) set -- $what && [ -e "$1" ] && continue ;;
        *) command -v "$what" >/dev/null 2>&1 && continue ;;
    esac
    missing="$missing $package"
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "install-deps: missing packages:$missing" >&2
    echo "install-deps: without root or sudo, ask an administrator to run: apt-get install$missing" >&2
    exit 1
fi
echo "Installing missing packages:$missing"
# dpkg's hundreds of lines go to a log, shown only when something fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
installed=yes
$as_root apt-get update -qq >"$log" 2>&1 || installed=no
# Through env, so that sudo, which resets the environment, passes it on.
# shellcheck disable=SC2086
[ "$installed" = no ] ||
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >>"$log" 2>&1 ||
    installed=no
if [ "$installed" = no ]; then
    cat "$log" >&2
    echo "install-deps: apt-get failed" >&2
    exit 1
fi
echo "Installed:$missing"
