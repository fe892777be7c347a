#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Parlova Watch on this machine: installs and builds what is missing, starts the local
# service (unless something already answers at the configured address) and the phone
# companion, then opens the watch window. Closing the window stops what this command started.
# Works from any directory.
#
#   scripts/run.sh                        open the watch window
#   scripts/run.sh --demo "prompt"        no display needed: runs everything under Xvfb, types
#                                         the prompt into the window, waits for the answer,
#                                         prints the conversation and saves a screenshot
#   scripts/run.sh --demo --dictate FILE  the same, speaking the recording FILE (WAV, or raw
#                                         16 kHz mono 16-bit) into the sheet instead of typing
#   --screenshot FILE                     where the demo saves it (default: ./parlova-demo.png)
#   --upstream URL --model NAME           the local service forwards prompts to this
#   [--api-key-file FILE]                 OpenAI-compatible chat-completions endpoint, with the
#                                         API key read from FILE
#   --round                               draw for a round screen (a square window, everything
#                                         kept inside its circle)
#   --preset NAME                         build and run another CMake preset (default: default)
#   --prefix DIR                          run the programs installed under DIR (DIR/bin), build
#                                         nothing
#   --reset                               sign out (keyring token, preferences, usage counts),
#                                         forget the companion's device identifier and delete
#                                         the local service's store, then exit
#   -h, --help                            show this help
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=default
prefix=""
demo=0
reset=0
prompt=""
dictate=""
screenshot="$PWD/parlova-demo.png"
upstream=()

usage() {
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "${BASH_SOURCE[0]}"
}
usage_error() {
    echo "run: $1" >&2
    echo >&2
    usage >&2
    exit 2
}
needs_value() { # option, number of arguments left
    [ "$2" -ge 2 ] || usage_error "$1 needs a value"
}

while [ $# -gt 0 ]; do
    case "$1" in
    --demo)
        demo=1
        if [ $# -ge 2 ] && [ "${2#--}" = "$2" ]; then
            prompt="$2"
            shift
        fi
        shift
        ;;
    --dictate)
        needs_value "$1" $#
        dictate="$(realpath -m -- "$2")"
        [ -r "$dictate" ] || usage_error "cannot read the recording $2"
        shift 2
        ;;
    --round)
        # The watch reads the shape from its launcher's environment.
        export PARLOVA_ROUND_SCREEN=1
        shift
        ;;
    --screenshot)
        needs_value "$1" $#
        screenshot="$(realpath -m -- "$2")"
        shift 2
        ;;
    --preset)
        needs_value "$1" $#
        preset="$2"
        shift 2
        ;;
    --prefix)
        needs_value "$1" $#
        prefix="$(realpath -m -- "$2")"
        shift 2
        ;;
    --upstream | --model)
        needs_value "$1" $#
        upstream+=("$1" "$2")
        shift 2
        ;;
    --api-key-file)
        needs_value "$1" $#
        key_file="$(realpath -m -- "$2")"
        [ -r "$key_file" ] || usage_error "cannot read the API key file $2"
        # The service reads the key from the file; it never goes on a command line.
        upstream+=(--api-key-file "$key_file")
        shift 2
        ;;
    --reset)
        reset=1
        shift
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        usage_error "unknown argument '$1'"
        ;;
    esac
done

if [ -n "$dictate" ] && [ "$demo" -eq 0 ]; then
    usage_error "--dictate goes with --demo"
fi
if [ "$demo" -eq 1 ] && { [ -z "$prompt$dictate" ] || { [ -n "$prompt" ] && [ -n "$dictate" ]; }; }; then
    usage_error "--demo needs either a prompt or --dictate FILE"
fi
if [ "$reset" -eq 1 ] && { [ "$demo" -eq 1 ] || [ "${#upstream[@]}" -gt 0 ]; }; then
    usage_error "--reset only goes with --preset or --prefix"
fi

if [ "$demo" -eq 0 ] && [ "$reset" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the watch"
    echo "window cannot open here. Try the headless demo, which runs everything under Xvfb:"
    echo "  scripts/run.sh --demo \"What time is it?\""
    exit 2
fi

if [ -n "$prefix" ]; then
    bin_dir="$prefix/bin"
    watch_bin="$bin_dir/parlova-watch"
    service_bin="$bin_dir/parlova-service"
    phone_bin="$bin_dir/parlova-phone"
else
    "$root/scripts/setup.sh" "$preset"
    case "$preset" in
    default) build="$root/build/debug" ;;
    *) build="$root/build/$preset" ;;
    esac
    watch_bin="$build/src/app/parlova-watch"
    service_bin="$build/tools/service/parlova-service"
    phone_bin="$build/tools/phone/parlova-phone"
fi
for bin in "$watch_bin" "$service_bin" "$phone_bin"; do
    [ -x "$bin" ] || { echo "run: $bin was not found" >&2; exit 1; }
done

# The address the watch was built to use.
settings_url="$("$watch_bin" --version | sed -n 's/^settings service: //p')"
hostport="${settings_url#*://}"
hostport="${hostport%%/*}"
host="${hostport%:*}"
port="${hostport##*:}"
if [ "$port" = "$hostport" ]; then
    case "$settings_url" in https:*) port=443 ;; *) port=80 ;; esac
fi
local_service=0
case "$host" in 127.* | localhost | "[::1]") local_service=1 ;; esac

answers() {
    (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null
}

if [ "$reset" -eq 1 ]; then
    if [ "$local_service" -eq 1 ] && answers; then
        echo "run: a service answers at $settings_url; stop it first, its store is in use" >&2
        exit 1
    fi
    status=0
    "$watch_bin" --sign-out || status=1
    for file in "${XDG_CONFIG_HOME:-$HOME/.config}/parlova-phone/phone.ini" \
        "${XDG_DATA_HOME:-$HOME/.local/share}/parlova-service/service.sqlite3"; do
        if [ -e "$file" ]; then
            rm -f -- "$file" "$file-wal" "$file-shm" "$file-journal"
            echo "Removed $file"
        else
            echo "Nothing to remove at $file"
        fi
    done
    exit "$status"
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
    if [ "${#upstream[@]}" -gt 0 ]; then
        echo "run: a service already answers at $settings_url, so --upstream cannot apply;" >&2
        echo "stop that service first" >&2
        exit 1
    fi
    echo "run: using the service that answers at $settings_url"
elif [ "$local_service" -eq 1 ]; then
    echo "run: starting parlova-service on port $port (log: $state/service.log)"
    "$service_bin" --port "$port" "${upstream[@]}" >"$state/service.log" 2>&1 &
    service_pid=$!
    started+=("$service_pid")
    service_up() { answers || ! kill -0 "$service_pid" 2>/dev/null; }
    if ! wait_until 15 service_up || ! kill -0 "$service_pid" 2>/dev/null; then
        echo "run: parlova-service did not start; the end of $state/service.log:" >&2
        tail -n 20 "$state/service.log" >&2
        exit 1
    fi
else
    [ "${#upstream[@]}" -eq 0 ] || usage_error "--upstream needs a build that uses the local service"
    echo "run: nothing answers at $settings_url; the watch will wait on its start screen"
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
    [ -z "$dictate" ] || watch_command+=(--dictation-file "$dictate")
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
if [ -n "$dictate" ]; then
    # A tap on the welcome layout's input row (50 points below the middle of the screen)
    # opens the sheet listening; the watch hears the recording as its microphone.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    points=$(( WIDTH * 242 < HEIGHT * 198 ? WIDTH * 1000 / 198 : HEIGHT * 1000 / 242 ))
    xdotool mousemove --window "$window" $(( WIDTH / 2 )) $(( HEIGHT / 2 + 50 * points / 1000 ))
    xdotool click 1
    wait_until 10 transcript_has '^listening: yes$' || fail "the sheet did not start listening"
    echo "run: speaking $(basename "$dictate") into the watch"
    wait_until 90 transcript_has '^listening: no$' || fail "dictation did not end"
    if transcript_has '^notice: '; then
        fail "dictation gave no prompt: $(sed -n 's/^notice: //p' "$transcript")"
    fi
    echo "run: heard \"$(sed -n 's/^heard: //p' "$transcript")\""
else
    # Return on the chat screen opens the text-entry sheet with the keyboard.
    xdotool mousemove --window "$window" 5 5
    xdotool key Return
    wait_until 10 transcript_has '^sheet: open$' || fail "the text-entry sheet did not open"
    sleep 0.3
    xdotool type --delay 20 -- "$prompt"
fi
xdotool key Return
echo "run: prompt sent, waiting for the answer"
wait_until 120 transcript_has '^answer: complete$' || fail "no complete answer arrived"
wait_until 10 test -s "$screenshot" || fail "no screenshot was saved"

echo
sed -n '/^user: \|^assistant: \|^  /p' "$transcript"
echo
echo "run: screenshot saved to $screenshot"
