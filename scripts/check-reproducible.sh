#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make reproducible: the release made here and again from a clone of HEAD in
# another folder, and every artifact compared byte for byte. Lists what
# differs; fails if anything does. The tree must be HEAD as committed, since
# the clone can only be that.
set -eu
cd "$(dirname "$0")/.."
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "reproducible: the tree has uncommitted changes, which a clone would not have; commit or stash them" >&2
    exit 1
fi
sh scripts/release.sh >/dev/null
other=$(mktemp -d)
trap 'rm -rf "$other"' EXIT
git clone -q . "$other/elsewhere/veritasdmp"
(cd "$other/elsewhere/veritasdmp" && sh scripts/release.sh >"$other/release.log" 2>&1) || {
    tail -n 30 "$other/release.log" >&2
    echo "reproducible: the release of the second clone failed" >&2
    exit 1
}
failed=0
for artifact in build/release/*; do
    name=$(basename "$artifact")
    if cmp -s "$artifact" "$other/elsewhere/veritasdmp/build/release/$name"; then
        echo "same bytes: $name"
    else
        echo "DIFFERS: $name" >&2
        failed=1
    fi
done
exit "$failed"
