#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the formatting of the C++ files; sets up, builds and runs every test through CTest;
# installs the build into a temporary prefix and runs the installed programs once headless;
# runs the whole suite once more under AddressSanitizer + UndefinedBehaviorSanitizer; then
# runs each fuzz target briefly over its seed corpus.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

jobs="$(nproc)"

"$root/scripts/setup.sh" default
echo "== formatting =="
"$root/scripts/check-format.sh"
echo "== tests (debug) =="
ctest --preset default -j "$jobs"
echo "== installed programs =="
"$root/scripts/install-check.sh" "$root/build/debug"

"$root/scripts/setup.sh" asan
echo "== tests (asan + ubsan) =="
ctest --preset asan -j "$jobs"

echo "== fuzz targets over their corpus =="
"$root/scripts/fuzz.sh" 5
