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
# Reused while it holds the same packages.
if [ -f "$root/.complete" ] && [ "$(cat "$root/.complete")" = "$packages" ]; then
    echo "$root"
    exit 0
fi

# The first Debian archive among the apt sources (one-line .list entries and
# deb822 .sources stanzas) that serves a release itself, not only its
# security or update suites.
mirror=$(
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && awk '$1 == "deb" { u = ($2 ~ /^\[/) ? $3 : $2; s = ($2 ~ /^\[/) ? $4 : $3;
            if (s !~ /-/) print u }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && awk 'BEGIN { RS = ""; FS = "\n" }
            { uri = ""; suites = ""
              for (i = 1; i <= NF; i++) {
                  if ($i ~ /^URIs:/) { uri = $i; sub(/^URIs:[ \t]*/, "", uri); sub(/[ \t].*/, "", uri) }
                  if ($i ~ /^Suites:/) suites = $i
              }
              n = split(suites, w, /[ \t]+/); plain = 0
              for (j = 2; j <= n; j++) if (w[j] !~ /-/) plain = 1
              if (uri != "" && plain) print uri }' "$f"
    done | grep -E '/debian/?$' | head -n 1
) || true
if [ -z "$mirror" ]; then
    echo "make-sysroot: no Debian mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d" >&2
    exit 1
fi
mirror=${mirror%/}

if ! curl -fsS -o /dev/null --head "$mirror/dists/$release/Release" 2>/dev/null; then
    echo "make-sysroot: the Debian mirror $mirror no longer serves $release," >&2
    echo "  the release the binaries are built against. Set SYSROOT_RELEASE to the oldest" >&2
    echo "  release it still serves, and check the symbol-version ceilings of the tests." >&2
    exit 1
fi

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
for deb in "$work"/var/cache/apt/archives/*.deb; do
    $sudo dpkg-deb -x "$deb" "$work"
done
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
echo "$packages" >"$work/.complete"
rm -rf "$root"
mv "$work" "$root"
echo "$root"
