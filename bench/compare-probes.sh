#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The cost of one probe run against another's, on the simulated example
# server: the two alternate, run by run, and each pair gives a ratio of
# elapsed time and one of CPU time (the probe and all it starts), second
# against first. Prints the median, least and greatest of each.
# Usage: compare-probes.sh FIRST_PROBE SECOND_PROBE [PAIRS] [ARGUMENTS...]
set -eu
if [ $# -lt 2 ]; then
    echo "usage: compare-probes.sh FIRST_PROBE SECOND_PROBE [PAIRS] [ARGUMENTS...]" >&2
    exit 2
fi
first=$1
second=$2
pairs=${3:-30}
shift 2
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- --simulate --quiet list
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Elapsed and CPU seconds of one run, to the millisecond, as "ELAPSED CPU".
measure() {
    local TIMEFORMAT='%3R %3U %3S'
    { time "$@" >/dev/null 2>&1; } 2>"$work/time"
    awk '{printf "%s %.4f\n", $1, $2 + $3}' "$work/time"
}

# Shell arithmetic has no fractions: the ratios come from awk.
i=0
while [ "$i" -lt "$pairs" ]; do
    a=$(measure "$first" "$@")
    b=$(measure "$second" "$@")
    echo "$a $b" >>"$work/pairs"
    i=$((i + 1))
done
awk '{ if ($1 > 0 && $3 > 0) print $3 / $1, ($2 > 0 ? $4 / $2 : 1) }' "$work/pairs" >"$work/ratios"
summary() {
    sort -g | awk '{ v[NR] = $1 } END { printf "median %.3f, least %.3f, greatest %.3f\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
printf 'pairs: %s\nelapsed, second against first: ' "$pairs"
cut -d' ' -f1 "$work/ratios" | summary
printf 'CPU, second against first: '
cut -d' ' -f2 "$work/ratios" | summary
