#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets and runs them all at once, each for SECONDS,
# from a copy of its kept corpus (what they find stays out of the kept one).
# Prints each target's executions; fails with the failing input's log when
# any target finds a failure.
# Usage: fuzz.sh SECONDS
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets="output_lines short_name shell_word entry_points capture frames"

cmake --preset fuzz -DVXDMP_WERROR=ON >/dev/null
cmake --build --preset fuzz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in $targets; do
    cp -r "fuzz/corpus/$target" "$work/$target"
    build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$target-" "$work/$target" >"$work/$target.log" 2>&1 &
    echo $! >"$work/$target.pid"
done
failed=0
for target in $targets; do
    if wait "$(cat "$work/$target.pid")"; then
        echo "fuzz_$target: $(grep -E '^Done' "$work/$target.log")"
    else
        tail -n 40 "$work/$target.log"
        echo "fuzz_$target found a failure" >&2
        failed=1
    fi
done
exit "$failed"
