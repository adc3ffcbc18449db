#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The kit for host developers, as one uses it: the plug-in installed into a
# prefix of its own, the example host built against it through pkg-config
# and through find_package(VeritasDMP) from the copy the install holds, and
# each build run against the simulator: listing the example server, a
# server whose devices need more buffers than the first offer, and an error.
# Usage: check_kit.sh BUILD_DIR SOURCE_DIR VXSIM_DIR
set -eu
build=$1
source=$(cd "$2" && pwd)
vxsim=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/installed
for component in plugin runtime; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

example=$prefix/share/veritasdmp/examples/host.c
cmp -s "$example" "$source/examples/host.c" || fail "the install holds no example host at $example"

# pkg-config, from the file's own folder.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion veritasdmp)" = "$(sed -n 's/^Version: //p' "$prefix/lib/pkgconfig/veritasdmp.pc")" ] ||
    fail "pkg-config does not read veritasdmp.pc"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror $(pkg-config --cflags veritasdmp) "$example" -ldl \
    -o "$work/host-pkg-config" || fail "the example host does not build with pkg-config"
plugin_pc=$(pkg-config --variable=plugin veritasdmp)

# CMake, from the package's own folder.
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.13)
project(host C)
find_package(VeritasDMP 1 REQUIRED)
add_executable(host $example)
target_link_libraries(host PRIVATE VeritasDMP::headers \${CMAKE_DL_LIBS})
file(WRITE \${CMAKE_BINARY_DIR}/plugin "\${VeritasDMP_PLUGIN}")
CMAKE
cmake -S "$work/project" -B "$work/project/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
    fail "find_package(VeritasDMP) from $prefix"
cmake --build "$work/project/build" >/dev/null || fail "the example host does not build with CMake"
plugin_cmake=$(cat "$work/project/build/plugin")

# 40 devices: more than the example host's first offer of 16 buffers.
topology=$work/forty.topology
i=0
while [ "$i" -lt 40 ]; do
    printf 'disk d%s auto - - online\npath d%s sd%sa\npath d%s sd%sb\n' "$i" "$i" "$i" "$i" "$i"
    i=$((i + 1))
done >"$topology"

for build_kind in pkg-config cmake; do
    host=$work/host-$build_kind
    [ "$build_kind" = cmake ] && host=$work/project/build/host
    plugin=$plugin_pc
    [ "$build_kind" = cmake ] && plugin=$plugin_cmake
    [ "$(cd "$(dirname "$plugin")" && pwd -P)" = "$(cd "$prefix/lib" && pwd -P)" ] ||
        fail "$build_kind names the plug-in at $plugin, not in $prefix/lib"
    run() { env -i PATH="$vxsim:/usr/bin:/bin" VXSIM_TOPOLOGY="$1" "$host" "$plugin" "$2" ${3+"$3"}; }
    lines=$(run "$source/sim/example.topology" list 2>/dev/null | grep -c '^/dev/vx/dmp/') ||
        fail "$build_kind: the example host does not list the example server"
    [ "$lines" -eq 12 ] || fail "$build_kind: $lines paths listed, not 12"
    lines=$(run "$topology" list 2>/dev/null | grep -c '^/dev/vx/dmp/d') ||
        fail "$build_kind: the example host does not list 40 devices"
    [ "$lines" -eq 80 ] || fail "$build_kind: $lines paths of 40 devices listed, not 80"
    status=0
    error=$(run "$source/sim/example.topology" is /dev/vx/dmp/nope 2>&1 >/dev/null) || status=$?
    [ "$status" -eq 2 ] || fail "$build_kind: an unknown device gave status $status, not 2"
    case $error in
        *"Not in the configuration"*) ;;
        *) fail "$build_kind: the error does not say why: $error" ;;
    esac
done
echo "the example host builds with pkg-config and with find_package(VeritasDMP) from $prefix, and lists"
