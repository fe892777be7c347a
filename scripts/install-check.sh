#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build (default: build/debug) into a throw-away prefix, checks the installed files
# (programs, font and its licence, desktop entry, icon, AppStream metainfo), then runs the
# installed programs headless with the demo program of the build, typing a prompt and speaking
# one: service, companion and watch, with a throw-away home, so a file missing from the
# installation fails here.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -- "${1:-$root/build/debug}")"
started=$SECONDS
demo_program="$build/tools/demo/parlova-demo"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/usr"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "install-check: $1" >&2
    exit 1
}

# The desktop entry names the rest.
desktop=("$prefix"/share/applications/*.desktop)
[ "${#desktop[@]}" -eq 1 ] && [ -f "${desktop[0]}" ] || fail "no single desktop entry was installed"
app_id="$(basename "${desktop[0]}" .desktop)"

for file in bin/parlova-watch bin/parlova-service bin/parlova-phone bin/parlova-setup-engine \
    share/parlova-watch/fonts/Urbanist_500Medium.ttf \
    share/parlova-watch/fonts/Urbanist_600SemiBold.ttf \
    share/parlova-watch/fonts/OFL.txt \
    "share/applications/$app_id.desktop" \
    "share/icons/hicolor/scalable/apps/$app_id.svg" \
    "share/metainfo/$app_id.metainfo.xml"; do
    [ -s "$prefix/$file" ] || fail "$file was not installed"
done
grep -q "SIL OPEN FONT LICENSE" "$prefix/share/parlova-watch/fonts/OFL.txt" ||
    fail "OFL.txt is not the font's licence"
desktop-file-validate "$prefix/share/applications/$app_id.desktop" ||
    fail "the desktop entry does not validate"
grep -qx 'Exec=parlova-watch --listen' "$prefix/share/applications/$app_id.desktop" ||
    fail "the desktop entry has no Speak a prompt action"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" ||
    { cat "$work/appstream.log"; fail "the AppStream metainfo does not validate"; }

# Nothing of the user's (keyring, preferences, identifiers, the service's store) is touched.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_STATE_HOME="$HOME/.local/state" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

for program in parlova-watch parlova-service parlova-phone; do
    "$prefix/bin/$program" --version >/dev/null || fail "$program --version failed"
done
[ -x "$demo_program" ] || fail "$demo_program was not built"
demo() { # log name, parlova-demo arguments...
    local log="$work/$1.log"
    shift
    if ! timeout 300 "$demo_program" --prefix "$prefix" --screenshot "$work/demo.png" "$@" \
        >"$log" 2>&1; then
        cat "$log"
        for service_log in "$XDG_STATE_HOME"/parlova-watch/*.log; do
            echo "== $service_log"
            tail -n 20 "$service_log"
        done
        fail "the installed programs did not run the demo $*"
    fi
}
demo typed "What is 6 * 7?"
sed -n '/^assistant: /,/^$/p' "$work/typed.log" | grep -q 42 || { cat "$work/typed.log"; fail "the demo got no answer"; }
demo spoken --dictate /usr/share/pocketsphinx/test/data/goforward.raw
grep -q '^user: go forward ten meters$' "$work/spoken.log" && grep -q '^assistant: ' "$work/spoken.log" ||
    { cat "$work/spoken.log"; fail "the spoken demo got no prompt or no answer"; }
echo "install-check: installed into a temporary prefix; the installed service, companion and" \
    "watch answered a typed and a spoken prompt headless ($((SECONDS - started)) s)"
