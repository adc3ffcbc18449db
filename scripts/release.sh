#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make release: both release variants built against the Debian sysroot,
# each tested whole, packed as a tarball laid out like an installation with
# a checksum file, and the tarball checked unpacked into an empty folder.
# Usage: release.sh [VARIANT...]   (cxx11 and oldabi by default)
set -eu
cd "$(dirname "$0")/.."
variants=${*:-cxx11 oldabi}
jobs=$(nproc)
version=$(sed -n 's/^project(VeritasDMP VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build/release
mkdir -p "$out"

sh scripts/make-sysroot.sh build/sysroot >/dev/null

for variant in $variants; do
    preset=release-$variant
    name=veritasdmp-$version-x86_64-$variant
    [ "$variant" = cxx11 ] && name=${name}abi
    echo "== $name"
    cmake --preset "$preset" -DVXDMP_WERROR=ON >/dev/null
    cmake --build --preset "$preset"
    if ! ctest --preset "$preset" --parallel "$jobs"; then
        echo "release: the test suite of $preset failed" >&2
        exit 1
    fi

    stage="$out/$name"
    rm -rf "$stage"
    for component in plugin runtime tools simulator; do
        cmake --install "build/$preset" --prefix "$stage" --component "$component" >/dev/null
    done
    # Reproducible: sorted, owned by root, dated by the last commit.
    stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" \
        -C "$out" -czf "$out/$name.tar.gz" "$name"
    (cd "$out" && sha256sum "$name.tar.gz" >"$name.tar.gz.sha256")
    rm -rf "$stage"

    # The tarball alone, unpacked anywhere, with nothing from this machine's
    # environment: its probe lists the example server through its plug-in.
    check=$(mktemp -d)
    (cd "$out" && sha256sum -c --quiet "$name.tar.gz.sha256")
    tar -C "$check" -xzf "$out/$name.tar.gz"
    if ! listing=$(env -i "$check/$name/bin/mpio-probe" --simulate list 2>&1) ||
        ! printf '%s\n' "$listing" | grep -q '^4 multipath devices$'; then
        printf '%s\n' "$listing" >&2
        echo "release: $name does not list the example server when unpacked" >&2
        rm -rf "$check"
        exit 1
    fi
    rm -rf "$check"
    echo "release: $out/$name.tar.gz"
done
