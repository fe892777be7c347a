#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest, then the whole suite once more
# under AddressSanitizer + UndefinedBehaviorSanitizer, then each fuzz target briefly over
# its seed corpus.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

jobs="$(nproc)"

"$root/scripts/setup.sh" default
echo "== tests (debug) =="
ctest --preset default -j "$jobs"

"$root/scripts/setup.sh" asan
echo "== tests (asan + ubsan) =="
ctest --preset asan -j "$jobs"

echo "== fuzz targets over their corpus =="
"$root/scripts/fuzz.sh" 5
