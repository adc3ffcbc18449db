#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes a sysroot of an old Debian release: its C library, libstdc++ and
# their headers, to build binaries that load on old and new systems alike.
# The packages come from the Debian mirror in this machine's apt sources.
# A finished sysroot is kept and reused; an interrupted one is made anew.
# Usage: make-sysroot.sh DIR    (makes DIR/<release>, prints its path)
set -eu

# The oldest release the configured mirror served when the release builds
# were set up. Building against it keeps the needed symbol versions under
# the ceilings set in CMakeLists.txt; a newer one would raise them, and the
# ceiling tests would fail.
release=${SYSROOT_RELEASE:-bullseye}
packages=libc6-dev,libstdc++-10-dev,linux-libc-dev,nlohmann-json3-dev

top=$1
root="$top/$release"
# Reused while it holds the same packages, and says which versions.
if [ -f "$root/.complete" ] && [ "$(cat "$root/.complete")" = "$packages" ] &&
    [ -f "$root/.packages" ]; then
    echo "$root"
    exit 0
fi

. "$(dirname "$0")/debian-mirror.sh"
mirror=$(debian_mirror "$release") || exit 1

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
mkdir -p "$top"
work="$top/.$release.partial"
$sudo rm -rf "$work"
echo "make-sysroot: fetching Debian $release from $mirror" >&2
# --foreign unpacks the base system without running anything inside it; the
# development packages are then unpacked by hand, since only their files
# are needed.
if ! $sudo debootstrap --variant=minbase --foreign --include="$packages" \
    "$release" "$work" "$mirror" >"$top/debootstrap-$release.log" 2>&1; then
    tail -n 20 "$top/debootstrap-$release.log" >&2
    echo "make-sysroot: debootstrap of $release failed (log: $top/debootstrap-$release.log)" >&2
    exit 1
fi
# The version of every package, for the record of each release build.
for deb in "$work"/var/cache/apt/archives/*.deb; do
    $sudo dpkg-deb -x "$deb" "$work"
    dpkg-deb -f "$deb" Package Version | paste -sd ' ' -
done | sed 's/^Package: \([^ ]*\) Version: /\1 /' | LC_ALL=C sort >"$top/.$release.packages"
$sudo rm -rf "$work/var/cache/apt/archives" "$work/debootstrap"

# Absolute links point out of the sysroot, at the build machine's own
# libraries; make them relative to the sysroot.
find "$work" -type l | while read -r link; do
    target=$(readlink "$link")
    case "$target" in
        /*) ;;
        *) continue ;;
    esac
    dir=$(dirname "${link#"$work"}")
    up=$(printf '%s\n' "$dir" | sed 's|/[^/]*|../|g; s|/$||')
    $sudo ln -sfn "${up:-.}$target" "$link"
done

$sudo chown -R "$(id -u):$(id -g)" "$work"
mv "$top/.$release.packages" "$work/.packages"
echo "$packages" >"$work/.complete"
rm -rf "$root"
mv "$work" "$root"
echo "$root"
