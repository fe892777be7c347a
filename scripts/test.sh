#!/usr/bin/env bash
# Sets up, builds and runs every test through CTest, then the whole suite once more
# under AddressSanitizer + UndefinedBehaviorSanitizer.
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
