#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The plug-in's exported functions and their types, against the baseline
# kept in the repository (libabigail). Any change fails: a host built
# against the old interface may call the new one wrongly.
# Usage: check_abi.sh PLUGIN BASELINE SUPPRESSIONS
set -eu
plugin=$1
baseline=$2
suppressions=$3
report=$(abidiff --suppressions "$suppressions" "$baseline" "$plugin" 2>&1) && status=0 || status=$?
if [ "$status" -ne 0 ]; then
    printf '%s\n' "$report" >&2
    cat >&2 <<MESSAGE
FAIL: the exported interface of $(basename "$plugin") differs from $baseline (abidiff status $status).
If the change is meant, and hosts are rebuilt for it, write the new baseline and commit it:
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash $plugin > $baseline
MESSAGE
    exit 1
fi
echo "exported interface matches $(basename "$baseline")"
