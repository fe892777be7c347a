#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package: the three programs of the release preset, then CPack. The
# package lands in build/package/. Install it with: sudo apt install ./build/package/<file>.deb
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup.sh" release parlova-watch parlova-service parlova-phone
cd "$root"
cpack --preset deb
