#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Parlova Watch here, from any directory: installs what is missing, builds only the programs
# it runs, starts the local service (unless one answers at the configured address) and the phone
# companion, then opens the watch window; closing it stops what this command started.
#
#   scripts/run.sh [options]                 open the watch window
#   scripts/run.sh --demo [PROMPT] [options] no display needed: parlova-demo runs everything
#                               under Xvfb, types PROMPT into the window, waits for the answer,
#                               prints the conversation and saves a screenshot
#   --listen                    the watch listens once signed in (the demo: with --dictate)
#   --round                     draw for a round screen (everything inside a square's circle)
#   --model NAME                the local model, a Hugging Face name or a folder; with
#                               --upstream, the model asked for there
#   --transcribe-model NAME     the local Whisper model, or the one --transcribe-upstream uses
#   --offline-responder         answer with the service's built-in offline responder
#   --upstream URL              forward prompts to this OpenAI-compatible chat endpoint
#   --api-key-file FILE         the upstreams' API key, which the service reads from FILE
#   --system-prompt TEXT        what the model is told first, not the default ("": nothing)
#   --transcribe-upstream URL   transcribe the watch's recordings at this OpenAI-compatible
#                               endpoint (with --demo --dictate, the watch's setting is on)
#   --dictate FILE              the demo speaks the recording FILE (WAV, or raw 16 kHz mono
#                               16-bit) into the sheet instead of typing
#   --in-last-chat PROMPT       the demo sends PROMPT in the latest past chat, opened with taps
#   --history                   the demo prints the past chats as the history lists them
#   --screenshot FILE           where the demo saves it (default: ./parlova-demo.png)
#   --read-aloud FILE.wav       the demo reads the answer aloud and saves what is said as WAV
#   --preset NAME               build and run another CMake preset (default: default)
#   --prefix DIR                run the programs in DIR/bin (build only the demo, for --demo)
#   --reset                     forget what is kept here (the sign-in, the companion's
#                               identifier, the local service's store), then exit
#   -h, --help                  show this help
# parlova-service and parlova-demo check their own options; their --help and docs/ say more.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=default prefix="" demo=0 reset=0 stray="" demo_only=""
# Passed on to parlova-demo with --demo; else the watch's and the service's.
demo_options=() prompt=() watch_options=() service_options=()
started=() # what this command starts, stopped when it ends

usage() { sed -n '3,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "${BASH_SOURCE[0]}"; }
usage_error() { printf 'run: %s\n\n%s\n' "$1" "$(usage)" >&2; exit 2; }

while [ $# -gt 0 ]; do
    option=("$1")
    case "$1" in
    --demo)
        demo=1 option=()
        # The prompt is optional here: an option may follow instead.
        [ $# -lt 2 ] || [ "${2#--}" != "$2" ] || { prompt=(-- "$2") && shift; }
        ;;
    --preset | --prefix | --upstream | --model | --api-key-file | --system-prompt | \
        --transcribe-upstream | --transcribe-model | --dictate | --screenshot | --read-aloud | \
        --in-last-chat)
        [ $# -ge 2 ] || usage_error "$1 needs a value"
        option+=("$2") && shift
        ;;& # and on to what the option is for
    --preset) preset="${option[1]}" option=() ;;
    --prefix) prefix="$(realpath -m -- "${option[1]}")" option=(--prefix "$prefix") ;;
    --upstream | --model | --api-key-file | --system-prompt | --transcribe-upstream | \
        --transcribe-model | --offline-responder) service_options+=("${option[@]}") ;;
    --round | --listen) watch_options+=("$1") ;;
    --dictate | --screenshot | --read-aloud | --in-last-chat | --history) demo_only="${demo_only:-${option[0]}}" ;;
    --reset) reset=1 option=() ;;
    -h | --help) usage; exit 0 ;;
    *) stray="${stray:-$1}" ;;
    esac
    demo_options+=("${option[@]}")
    shift
done

# With --demo, parlova-demo checks what is left.
[ "$demo" -eq 1 ] || [ -z "$stray" ] || usage_error "unknown argument '$stray'"
[ "$demo" -eq 1 ] || [ -z "$demo_only" ] || usage_error "$demo_only goes with --demo"
if [ "$reset" -eq 1 ] && { [ "$demo" -eq 1 ] || [ "${#service_options[@]}" -gt 0 ]; }; then
    usage_error "--reset only goes with --preset or --prefix"
fi

if [ "$demo" -eq 0 ] && [ "$reset" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    printf '%s\n' "run: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the watch" \
        "window cannot open here. Try the headless demo, which runs everything under Xvfb:" \
        '  scripts/run.sh --demo "What time is it?"'
    exit 2
fi

build="$root/build/$preset"
[ "$preset" != default ] || build="$root/build/debug"
# Only what this command runs: the tests, fuzz targets and benchmarks are scripts/test.sh's.
# The demo program is not installed; with --prefix it drives the installed programs.
targets=()
[ -n "$prefix" ] || targets=(parlova-watch parlova-service parlova-phone)
[ "$demo" -eq 0 ] || targets+=(parlova-demo)
[ "${#targets[@]}" -eq 0 ] || "$root/scripts/setup.sh" "$preset" "${targets[@]}"
[ "${#service_options[@]}" -gt 0 ] || ! "$root/scripts/setup-engine.sh" --installing || {
    echo "run: the offline responder answers until the local model engine is installed; run again then"
    service_options+=(--offline-responder) demo_options+=(--offline-responder); }
[ "$demo" -eq 0 ] || exec "$build/tools/demo/parlova-demo" "${demo_options[@]}" "${prompt[@]}"

# DIR/bin with --prefix, else where the build puts each.
watch_bin="${prefix:-$build/src/app}${prefix:+/bin}/parlova-watch"
service_bin="${prefix:-$build/tools/service}${prefix:+/bin}/parlova-service"
phone_bin="${prefix:-$build/tools/phone}${prefix:+/bin}/parlova-phone"

for bin in "$watch_bin" "$service_bin" "$phone_bin"; do
    [ -x "$bin" ] || { echo "run: $bin was not found" >&2; exit 1; }
done

# The address the watch was built to use.
settings_url="$("$watch_bin" --version | sed -n 's/^settings service: //p')"
[[ "$settings_url" =~ ^(https?)://([^/]+\]|[^/:]+)(:([0-9]+))? ]] ||
    { echo "run: $watch_bin --version names no settings service" >&2; exit 1; }
host="${BASH_REMATCH[2]}"
port="${BASH_REMATCH[4]:-$([ "${BASH_REMATCH[1]}" = https ] && echo 443 || echo 80)}"
case "$host" in 127.* | localhost | "[::1]") local_service=1 ;; *) local_service=0 ;; esac

answers() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

if [ "$reset" -eq 1 ]; then
    # Nothing is removed while the service runs: it would go on with the store it has open.
    [ "$local_service" -eq 0 ] || ! answers ||
        { echo "run: a service answers at $settings_url; stop it first, its store is in use" >&2; exit 1; }
    status=0
    "$watch_bin" --sign-out || status=1
    "$service_bin" --reset || status=1
    "$phone_bin" --reset || status=1
    exit "$status"
fi

# The logs hold prompts, answers and the user record: private to this user (0700 and 0600),
# also when an older version left them readable.
state="${XDG_STATE_HOME:-$HOME/.local/state}/parlova-watch"
logs=("$state/service.log" "$state/watch.log" "$state/phone.log")
(umask 077 && mkdir -p "$state" && touch "${logs[@]}")
chmod 700 "$state" && chmod 600 "${logs[@]}"

trap 'kill "${started[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -f "${handed_over:-}"' EXIT
trap 'exit 130' INT TERM

# Follows the service's log from byte $2 on while the process $1 runs: draws the models'
# download as a bar with its sizes and says in one line when the model is ready or given up.
follow_model_load() {
    local line model="" step full='####################' empty='....................'
    local download='parlova-service: downloading (.+): ([0-9]+) % \(([0-9]+) of ([0-9]+) MB\)$'
    tail -c "+$(($2 + 1))" --pid="$1" -F "$state/service.log" 2>/dev/null | while IFS= read -r line; do
        if [[ "$line" =~ $download ]]; then
            model="${BASH_REMATCH[1]}" step=$((BASH_REMATCH[2] / 5))
            printf '\rrun: downloading %s [%s] %3d %% (%s of %s MB)' "$model" "${full:0:step}${empty:step}" \
                "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}" >&2
            [ -t 2 ] || printf '\n' >&2
        elif [[ "$line" = *"parlova-service: the model engine is ready"* || "$line" = *"; answering with the offline responder" ]]; then
            [ -z "$model" ] || [ ! -t 2 ] || printf '\n' >&2
            echo "run: ${line#*parlova-service: }" >&2
            break
        fi
    done
}

if answers; then
    [ "${#service_options[@]}" -eq 0 ] || { echo "run: a service already answers at $settings_url, so" \
        "${service_options[0]} cannot apply; stop that service first" >&2; exit 1; }
    echo "run: using the service that answers at $settings_url"
elif [ "$local_service" -eq 1 ]; then
    echo "run: starting parlova-service on port $port (log: $state/service.log)"
    log_start="$(stat -c %s "$state/service.log")"
    # Appended, never truncated: a window already open may write the same folder's logs.
    "$service_bin" --port "$port" "${service_options[@]}" >>"$state/service.log" 2>&1 &
    service_pid=$!
    started+=("$service_pid")
    follow_model_load "$service_pid" "$log_start" &
    started+=($!)
    for _ in $(seq 75); do answers || ! kill -0 "$service_pid" 2>/dev/null && break; sleep 0.2; done
    if ! answers || ! kill -0 "$service_pid" 2>/dev/null; then
        echo "run: parlova-service did not start; the end of $state/service.log:" >&2
        tail -n 20 "$state/service.log" >&2
        exit 1
    fi
else
    [ "${#service_options[@]}" -eq 0 ] || usage_error "${service_options[0]} needs a build that uses the local service"
    echo "run: nothing answers at $settings_url; the watch will wait on its start screen"
fi

echo "run: opening the watch window (log: $state/watch.log)"
# The log is shared with any window already open, so this start's own lines are also read as
# they pass: a start that hands over says so in its first line.
handed_over="$(mktemp)"
"$watch_bin" "${watch_options[@]}" 2>&1 | tee -a "$state/watch.log" |
    grep -m1 '^parlova-watch: handed over' >"$handed_over" &
watch_run=$!
started+=("$watch_run")

# The companion keeps its device identifier in its own settings, so it is the same each run.
echo "run: starting parlova-phone (log: $state/phone.log)"
"$phone_bin" >>"$state/phone.log" 2>&1 &
started+=($!)

wait "$watch_run" || true
# A watch window that was open already took this start over (and was raised).
[ ! -s "$handed_over" ] || echo "run: a watch window is open already; it was raised"
