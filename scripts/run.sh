#!/usr/bin/env bash
# Runs Parlova Watch on this machine: installs and builds what is missing, starts the local
# service (unless something already answers at the configured address) and the phone
# companion, then opens the watch window. Closing the window stops what this command started.
#
#   scripts/run.sh                      open the watch window
#   scripts/run.sh --demo "prompt"      no display needed: runs everything under Xvfb, types
#                                       the prompt into the window, waits for the answer,
#                                       prints the conversation and saves a screenshot
#   scripts/run.sh --preset release     build and run another CMake preset
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=default
demo=0
prompt=""
screenshot="$PWD/parlova-demo.png"

usage() {
    sed -n '2,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
}

while [ $# -gt 0 ]; do
    case "$1" in
    --demo)
        [ $# -ge 2 ] || { echo "run: --demo needs a prompt" >&2; exit 2; }
        demo=1
        prompt="$2"
        shift 2
        ;;
    --screenshot)
        [ $# -ge 2 ] || { echo "run: --screenshot needs a file name" >&2; exit 2; }
        screenshot="$(realpath -m "$2")"
        shift 2
        ;;
    --preset)
        [ $# -ge 2 ] || { echo "run: --preset needs a name" >&2; exit 2; }
        preset="$2"
        shift 2
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        echo "run: unknown argument '$1'" >&2
        usage >&2
        exit 2
        ;;
    esac
done

if [ "$demo" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the watch"
    echo "window cannot open here. Try the headless demo, which runs everything under Xvfb:"
    echo "  scripts/run.sh --demo \"What time is it?\""
    exit 2
fi

"$root/scripts/setup.sh" "$preset"

case "$preset" in
default) build="$root/build/debug" ;;
*) build="$root/build/$preset" ;;
esac
watch_bin="$build/src/app/parlova-watch"
service_bin="$build/tools/service/parlova-service"
phone_bin="$build/tools/phone/parlova-phone"
for bin in "$watch_bin" "$service_bin" "$phone_bin"; do
    [ -x "$bin" ] || { echo "run: $bin was not built" >&2; exit 1; }
done

settings_url="$(sed -n 's/^PARLOVA_SETTINGS_BASE_URL:STRING=//p' "$build/CMakeCache.txt")"
hostport="${settings_url#*://}"
hostport="${hostport%%/*}"
host="${hostport%:*}"
port="${hostport##*:}"
if [ "$port" = "$hostport" ]; then
    case "$settings_url" in https:*) port=443 ;; *) port=80 ;; esac
fi

state="${XDG_STATE_HOME:-$HOME/.local/state}/parlova-watch"
mkdir -p "$state"
started=()

stop_started() {
    local pid
    for pid in "${started[@]}"; do
        pkill -TERM -P "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap stop_started EXIT
trap 'exit 130' INT TERM

answers() {
    (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null
}

wait_until() { # seconds, command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

if [ "$demo" -eq 1 ]; then
    for display in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
    done
    Xvfb ":$display" -screen 0 640x480x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
    started+=($!)
    export DISPLAY=":$display"
    wait_until 10 test -e "/tmp/.X11-unix/X$display" || { echo "run: Xvfb did not start" >&2; exit 1; }
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
fi

if answers; then
    echo "run: using the service that answers at $settings_url"
else
    case "$host" in
    127.* | localhost | "[::1]")
        echo "run: starting parlova-service on port $port (log: $state/service.log)"
        "$service_bin" --port "$port" >"$state/service.log" 2>&1 &
        started+=($!)
        wait_until 15 answers || { echo "run: parlova-service did not answer; see $state/service.log" >&2; exit 1; }
        ;;
    *)
        echo "run: nothing answers at $settings_url; the watch will wait on its start screen"
        ;;
    esac
fi

watch_command=("$watch_bin")
transcript="$state/demo-transcript.txt"
if [ "$demo" -eq 1 ]; then
    rm -f "$transcript" "$screenshot"
    # Nobody can answer a keyring's password prompt in a headless run: the watch gets a
    # private session bus with a throw-away keyring that is unlocked at once. The token it
    # stores there goes with it; the next demo signs in again with the phone's identifier.
    keyring_dir="$(mktemp -d)"
    trap 'stop_started; rm -rf "$keyring_dir"' EXIT
    watch_command=(dbus-run-session -- bash -c \
        'head -c 32 /dev/urandom | base64 | XDG_DATA_HOME="$0" gnome-keyring-daemon \
            --daemonize --unlock --components=secrets >/dev/null && exec "$@"' \
        "$keyring_dir" "$watch_bin" --transcript "$transcript" --screenshot "$screenshot")
fi
echo "run: opening the watch window (log: $state/watch.log)"
"${watch_command[@]}" >"$state/watch.log" 2>&1 &
watch_pid=$!
started+=("$watch_pid")

# The companion keeps its device identifier in its own settings, so it is the same each run.
echo "run: starting parlova-phone (log: $state/phone.log)"
"$phone_bin" >"$state/phone.log" 2>&1 &
started+=($!)

if [ "$demo" -eq 0 ]; then
    wait "$watch_pid" || true
    exit 0
fi

transcript_has() {
    [ -f "$transcript" ] && grep -q "$1" "$transcript"
}
fail() {
    echo "run: $1; logs are in $state" >&2
    exit 1
}

echo "run: waiting for sign-in (the start screen shows for at least 5 seconds)"
wait_until 60 transcript_has '^screen: chat$' || fail "the chat screen did not appear"
window="$(xdotool search --sync --onlyvisible --name '^Parlova$' | head -n1)"
[ -n "$window" ] || fail "the watch window was not found"
# Real input through the X server: events sent to a window directly are marked synthetic
# and the text field ignores them.
xdotool windowfocus --sync "$window" 2>/dev/null || true
# Return on the chat screen opens the text-entry sheet, as a tap on the input row does.
xdotool mousemove --window "$window" 5 5
xdotool key Return
wait_until 10 transcript_has '^sheet: open$' || fail "the text-entry sheet did not open"
sleep 0.3
xdotool type --delay 20 -- "$prompt"
xdotool key Return
echo "run: prompt sent, waiting for the answer"
wait_until 120 transcript_has '^answer: complete$' || fail "no complete answer arrived"
wait_until 10 test -s "$screenshot" || fail "no screenshot was saved"

echo
sed -n '/^user: \|^assistant: \|^  /p' "$transcript"
echo
echo "run: screenshot saved to $screenshot"
