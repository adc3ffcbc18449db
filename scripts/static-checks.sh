#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# clang-format, clang-tidy and shellcheck over the project's sources, and
# the includes held to the parts' table; fails on any finding.
# Usage: static-checks.sh BUILD_DIR (a configured build with compile_commands.json)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/default}

scripts=$(git ls-files '*.sh' .ci/run)
echo "shellcheck: $(echo "$scripts" | wc -l) scripts and the bash completion"
# shellcheck disable=SC2086
shellcheck -S warning $scripts
shellcheck -S warning -s bash probe/completion/mpio-probe.bash

# Every include within the parts' table of docs/architecture.md.
python3 scripts/check-includes.py

files=$(git ls-files '*.cpp' '*.h' '*.c')
echo "clang-format: $(echo "$files" | wc -l) files"
# shellcheck disable=SC2086
clang-format --dry-run -Werror $files

# The product and the programs around it; tests and fuzz targets are
# covered by the compilers' warnings and the sanitizers.
sources=$(git ls-files 'runtime/*.cpp' 'vxutils/*.cpp' 'plugin/*.cpp' 'probe/*.cpp' 'sim/*.cpp' 'common/*.cpp')
echo "clang-tidy: $(echo "$sources" | wc -l) files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# shellcheck disable=SC2086
printf '%s\n' $sources | xargs -P "$(nproc)" -n 2 clang-tidy -p "$build" --quiet >"$log" 2>&1 ||
    status=1
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' \
    "$log" || true
[ "$status" -eq 0 ] && echo "static checks clean"
exit "$status"
