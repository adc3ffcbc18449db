#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make release: for each string ABI, a build against the Debian sysroot,
# tested whole, then in build/release/:
#   TARBALL.tar.gz        laid out like an installation, binaries stripped,
#                         with LICENSE, README and BUILDINFO
#   TARBALL-debug.tar.gz  the debug files, named by build-id
#   .deb and .rpm packages of the plug-in, the stand-in runtime and the probe
# each with a .sha256 file. Every artifact is then checked (check-release.sh).
# The tarballs and packages are the same bytes from any folder the clone
# lies in.
# Usage: release.sh [VARIANT...]   (cxx11 and oldabi by default)
set -eu
cd "$(dirname "$0")/.."
. scripts/release-facts.sh
variants=${*:-cxx11 oldabi}
jobs=$(nproc)
out=build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

sysroot=$PWD/$(sh scripts/make-sysroot.sh build/sysroot)
# Dated by the last commit, so that two clones of it pack the same bytes.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)
commit=$(git rev-parse HEAD 2>/dev/null || echo unknown)

# Packs folder $2 of $1 as $3, the same bytes whoever packs it and wherever:
# sorted, owned by root, one date, modes without the packer's umask.
pack() {
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
        --mode='u+rw,go+r,go-w' -C "$1" -cf - "$2" | gzip -9n >"$3"
    checksum "$3"
}

# FILE.sha256 beside FILE, naming it without its folder.
checksum() {
    (cd "$(dirname "$1")" && sha256sum "$(basename "$1")" >"$(basename "$1").sha256")
}

# What the build was made from and with; no path of this machine in it.
buildinfo() {
    build=$1
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    # The compile line of one shipped source and the plug-in's link line,
    # folders written by role.
    flags=$(sed -n 's/.*"command": "[^ ]* \(.*\) -o [^ ]*VeritasDMP_entry\.dir\/src\/FixedAnswers\.cpp\.o -c .*/\1/p' \
        "$build/compile_commands.json")
    link=$(awk '/^build lib\/libVeritasDMP\.so:/ { found = 1 } found && /LINK_FLAGS/ {
        sub(/^ *LINK_FLAGS = /, ""); print; exit }' "$build/build.ninja")
    cat <<EOF
veritasdmp $version, string ABI $string_abi, commit $commit
built against the sysroot of Debian 11 (bullseye), whose packages are:
$(sed 's/^/  /' "$sysroot/.packages")
compiler: $("$compiler" --version | head -n 1)
flags:    $flags
linked:   $link
EOF
}

for variant in $variants; do
    preset=release-$variant
    build=build/$preset
    cmake --preset "$preset" -DVXDMP_WERROR=ON >/dev/null
    cmake --build --preset "$preset"
    if ! ctest --preset "$preset" --parallel "$jobs"; then
        echo "release: the test suite of $preset failed" >&2
        exit 1
    fi
    version=$(fact "$variant" version)
    string_abi=$(fact "$variant" string_abi)
    tarball=$(fact "$variant" tarball)
    echo "== $tarball"

    stage="$work/$tarball"
    debug="$work/$tarball-debug"
    for component in plugin runtime tools simulator; do
        cmake --install "$build" --prefix "$stage" --component "$component" >/dev/null
    done
    cp LICENSE "$stage/LICENSE"
    cp "$build/tarball-README" "$stage/README"
    buildinfo "$build" | sed "s|$sysroot|<sysroot>|g; s|$PWD/$build|<build>|g; s|$PWD|<source>|g" \
        >"$stage/BUILDINFO"
    # Each binary stripped, its debug information kept apart under its
    # build-id, where gdb looks for it.
    find "$stage" -type f | LC_ALL=C sort | while read -r file; do
        is_elf "$file" || continue
        id=$(build_id "$file")
        [ -n "$id" ] || { echo "release: $file has no build-id" >&2; exit 1; }
        kept=$(debug_file "$debug" "$id")
        mkdir -p "$(dirname "$kept")"
        objcopy --only-keep-debug "$file" "$kept"
        chmod 0644 "$kept"
        objcopy --strip-debug --strip-unneeded --remove-section=.comment \
            --add-gnu-debuglink="$kept" "$file"
    done
    pack "$work" "$tarball" "$out/$tarball.tar.gz"
    pack "$work" "$tarball-debug" "$out/$tarball-debug.tar.gz"
    rm -rf "$stage" "$debug"

    rm -rf "$build/packages"
    (cd "$build" && SOURCE_DATE_EPOCH=$stamp cpack >/dev/null)
    sh packaging/debian/leave-shared-folders.sh "$stamp" "$build"/packages/*.deb
    for package in "$build"/packages/*.deb "$build"/packages/*.rpm; do
        cp "$package" "$out/"
        checksum "$out/$(basename "$package")"
    done
    echo "release: $out/$tarball.tar.gz, its debug files and packages"
done

sh scripts/check-release.sh "$out" $variants
