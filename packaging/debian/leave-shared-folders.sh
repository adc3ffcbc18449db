#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# dpkg removes, with a package, every folder the package lists once it is
# empty and no other package lists it. /opt is listed by no package of a
# Debian root, so a .deb that listed it would take it away on removal: each
# .deb is rewritten without the entry for /opt (whose files stay), so that
# it leaves the folder to the system that made it.
# Usage: leave-shared-folders.sh SOURCE_DATE_EPOCH DEB...
set -eu
stamp=$1
shift
for deb in "$@"; do
    work=$(mktemp -d)
    deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
    (
        cd "$work"
        ar x "$deb"
        data=$(ls data.tar.*)
        mkdir tree
        tar -xf "$data" -C tree
        tar -tf "$data" | grep -vx './opt/' >kept
        rm "$data"
        tar -cf data.tar -C tree --no-recursion --numeric-owner --owner=0 --group=0 \
            --mtime="@$stamp" --clamp-mtime -T kept
        case $data in
            *.gz) gzip -9n data.tar ;;
            *.xz) xz -T1 data.tar ;;
            *) echo "leave-shared-folders: $data: unknown compression" >&2; exit 1 ;;
        esac
        rm -f "$deb"
        ar rcD "$deb" debian-binary control.tar.* "$data"
    )
    rm -rf "$work"
done
