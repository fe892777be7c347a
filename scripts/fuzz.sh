#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets (the fuzz preset) and runs each over its seed corpus for the
# given number of seconds (default 5). New inputs go to a throw-away folder, so the seeds in
# the tree stay as they are; an input that breaks a target is kept in build/fuzz/findings.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-5}"

"$root/scripts/setup.sh" fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings="$root/build/fuzz/findings"
mkdir -p "$findings"

for corpus in "$root"/fuzz/*/corpus; do
    name="$(basename "$(dirname "$corpus")")"
    mkdir -p "$work/$name"
    if ! "$root/build/fuzz/fuzz/fuzz_$name" "$work/$name" "$corpus" \
        -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" >"$work/$name.log" 2>&1; then
        cat "$work/$name.log"
        echo "fuzz: fuzz_$name failed; the input is in $findings"
        exit 1
    fi
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$')"
    echo "fuzz: fuzz_$name ran $runs inputs in $seconds s, nothing broke"
done
