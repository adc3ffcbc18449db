#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes a minimal root of an old Debian release (debootstrap minbase), in
# which the release's packages are installed and its binaries run as on a
# server of that release. Kept and reused; an interrupted one is made anew.
# Needs root. Usage: debian-root.sh DIR   (makes DIR/<release>, prints it)
set -eu
release=${ROOT_RELEASE:-bullseye}
# What an administrator's server has beside minbase, for the release check:
# man, to find the manual, and bash-completion, to load the completion.
include=man-db,bash-completion
top=$1
root="$top/$release"
if [ "$(cat "$root/.complete" 2>/dev/null)" = "$include" ]; then
    echo "$root"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "debian-root: making and using a Debian root needs root" >&2
    exit 1
fi
. "$(dirname "$0")/debian-mirror.sh"
mirror=$(debian_mirror "$release") || exit 1
mkdir -p "$top"
work="$top/.$release.partial"
rm -rf "$work"
echo "debian-root: installing Debian $release from $mirror" >&2
if ! debootstrap --variant=minbase --include="$include" "$release" "$work" "$mirror" \
    >"$top/debootstrap-$release.log" 2>&1; then
    tail -n 20 "$top/debootstrap-$release.log" >&2
    echo "debian-root: debootstrap of $release failed (log: $top/debootstrap-$release.log)" >&2
    exit 1
fi
rm -rf "$work/var/cache/apt/archives"/*.deb
echo "$include" >"$work/.complete"
rm -rf "$root"
mv "$work" "$root"
echo "$root"
