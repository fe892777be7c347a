#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Parlova Watch on this machine: installs what is missing and builds only the programs it
# runs, starts the local service (unless something already answers at the configured address)
# and the phone companion, then opens the watch window. Closing the window stops what this
# command started. Works from any directory.
#
#   scripts/run.sh                        open the watch window
#   scripts/run.sh --demo "prompt"        no display needed: parlova-demo runs everything under
#                                         Xvfb, types the prompt into the window, waits for the
#                                         answer, prints the conversation and saves a screenshot
#   scripts/run.sh --demo --dictate FILE  the same, speaking the recording FILE (WAV, or raw
#                                         16 kHz mono 16-bit) into the sheet instead of typing
#   --listen                              the watch opens listening once signed in; with --demo
#                                         (and --dictate FILE) instead of tapping its input row
#   scripts/run.sh --demo --in-last-chat "prompt"
#                                         the same in the most recent past chat, opened from
#                                         the history with taps; prints the whole conversation
#   scripts/run.sh --demo --history       print the history of past chats as the screen shows it
#   --screenshot FILE                     where the demo saves it (default: ./parlova-demo.png)
#   --read-aloud FILE.wav                 with --demo: read-aloud on; saves what the watch says
#                                         while it reads the answer (a private sound server's
#                                         speaker) as a WAV file
#   --model NAME                          the local model that the service answers with:
#                                         a Hugging Face name or a folder (default
#                                         HuggingFaceTB/SmolLM2-360M-Instruct; the engine comes
#                                         with scripts/setup-engine.sh, the model is downloaded
#                                         at the first start)
#   --transcribe-model NAME               the local Whisper model (default openai/whisper-small
#                                         for German and Turkish, openai/whisper-base else)
#   --offline-responder                   the service answers with its built-in offline
#                                         responder instead of a model
#   --upstream URL --model NAME           the local service forwards prompts to this
#   [--api-key-file FILE]                 OpenAI-compatible chat-completions endpoint, with the
#                                         API key read from FILE
#   --system-prompt TEXT                  what the model is told before the
#                                         chat, instead of asking for short plain answers;
#                                         --system-prompt "" sends no system message
#   --transcribe-upstream URL             the local service offers the watch transcription of
#   [--transcribe-model NAME]             its recordings by this OpenAI-compatible
#                                         audio-transcriptions endpoint (with --api-key-file's
#                                         key; model whisper-1 unless named); with --demo
#                                         --dictate the watch's setting is on for that run
#   --round                               draw for a round screen (a square window, everything
#                                         kept inside its circle)
#   --preset NAME                         build and run another CMake preset (default: default)
#   --prefix DIR                          run the programs installed under DIR (DIR/bin); build
#                                         nothing but, for --demo, the demo program
#   --reset                               forget what is kept on this machine, then exit:
#                                         sign out (parlova-watch --sign-out), the companion's
#                                         identifier and the local service's store (--reset)
#   -h, --help                            show this help
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=default prefix="" demo=0 reset=0 prompt="" dictate="" read_aloud=""
history=() last_chat=()
screenshot="$PWD/parlova-demo.png"
round=()
# Passed on to the service this command starts.
service_options=()
listen=()

usage() {
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "${BASH_SOURCE[0]}"
}
usage_error() {
    printf 'run: %s\n\n' "$1" >&2
    usage >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
    --demo)
        demo=1
        # The prompt is optional here: an option may follow instead.
        if [ $# -ge 2 ] && [ "${2#--}" = "$2" ]; then
            prompt="$2"
            shift
        fi
        ;;
    --dictate | --screenshot | --read-aloud | --preset | --prefix | --upstream | --model | \
        --api-key-file | --system-prompt | --in-last-chat | --transcribe-upstream | \
        --transcribe-model)
        [ $# -ge 2 ] || usage_error "$1 needs a value"
        case "$1" in
        --dictate)
            dictate="$(realpath -m -- "$2")"
            [ -r "$dictate" ] || usage_error "cannot read the recording $2"
            ;;
        --screenshot) screenshot="$(realpath -m -- "$2")" ;;
        --read-aloud) read_aloud="$(realpath -m -- "$2")" ;;
        --preset) preset="$2" ;;
        --prefix) prefix="$(realpath -m -- "$2")" ;;
        --upstream | --model | --system-prompt | --transcribe-upstream | --transcribe-model)
            service_options+=("$1" "$2")
            ;;
        --in-last-chat) last_chat=(--in-last-chat "$2") ;;
        --api-key-file)
            key_file="$(realpath -m -- "$2")"
            [ -r "$key_file" ] || usage_error "cannot read the API key file $2"
            # The service reads the key from the file; it never goes on a command line.
            service_options+=(--api-key-file "$key_file")
            ;;
        esac
        shift
        ;;
    --round) round=(--round) ;;
    --offline-responder) service_options+=(--offline-responder) ;;
    --listen) listen=(--listen) ;;
    --history) history=(--history) ;;
    --reset) reset=1 ;;
    -h | --help)
        usage
        exit 0
        ;;
    *) usage_error "unknown argument '$1'" ;;
    esac
    shift
done

[ -z "$dictate" ] || [ "$demo" -eq 1 ] || usage_error "--dictate goes with --demo"
[ -z "$read_aloud" ] || [ "$demo" -eq 1 ] || usage_error "--read-aloud goes with --demo"
if [ "${#history[@]}" -gt 0 ] || [ "${#last_chat[@]}" -gt 0 ]; then
    [ "$demo" -eq 1 ] || usage_error "--history and --in-last-chat go with --demo"
    if [ -n "$prompt$dictate" ] || { [ "${#history[@]}" -gt 0 ] && [ "${#last_chat[@]}" -gt 0 ]; }; then
        usage_error "give only one of a prompt, --dictate FILE, --history and --in-last-chat PROMPT"
    fi
elif [ "$demo" -eq 1 ] && { [ -z "$prompt$dictate" ] || { [ -n "$prompt" ] && [ -n "$dictate" ]; }; }; then
    usage_error "--demo needs either a prompt or --dictate FILE"
fi
if [ "$demo" -eq 1 ] && [ "${#listen[@]}" -gt 0 ] && [ -z "$dictate" ]; then
    usage_error "--demo --listen needs --dictate FILE, the words the watch hears"
fi
if [ "$reset" -eq 1 ] && { [ "$demo" -eq 1 ] || [ "${#service_options[@]}" -gt 0 ]; }; then
    usage_error "--reset only goes with --preset or --prefix"
fi

if [ "$demo" -eq 0 ] && [ "$reset" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the watch"
    echo "window cannot open here. Try the headless demo, which runs everything under Xvfb:"
    echo "  scripts/run.sh --demo \"What time is it?\""
    exit 2
fi

build="$root/build/$preset"
[ "$preset" != default ] || build="$root/build/debug"
if [ -n "$prefix" ]; then
    watch_bin="$prefix/bin/parlova-watch"
    service_bin="$prefix/bin/parlova-service"
    phone_bin="$prefix/bin/parlova-phone"
    # The demo program is not installed; it drives the installed programs.
    [ "$demo" -eq 0 ] || "$root/scripts/setup.sh" "$preset" parlova-demo
else
    # Only what this command runs: the tests, fuzz targets and benchmarks are scripts/test.sh's.
    targets=(parlova-watch parlova-service parlova-phone)
    [ "$demo" -eq 0 ] || targets+=(parlova-demo)
    "$root/scripts/setup.sh" "$preset" "${targets[@]}"
    watch_bin="$build/src/app/parlova-watch"
    service_bin="$build/tools/service/parlova-service"
    phone_bin="$build/tools/phone/parlova-phone"
fi
if [ "${#service_options[@]}" -eq 0 ] && "$root/scripts/setup-engine.sh" --installing; then
    echo "run: the offline responder answers until the local model engine is installed; run again then"
    service_options+=(--offline-responder)
fi

if [ "$demo" -eq 1 ]; then
    exec "$build/tools/demo/parlova-demo" --screenshot "$screenshot" "${round[@]}" "${listen[@]}" "${service_options[@]}" \
        ${prefix:+--prefix "$prefix"} ${dictate:+--dictate "$dictate"} "${history[@]}" \
        "${last_chat[@]}" ${read_aloud:+--read-aloud "$read_aloud"} -- ${prompt:+"$prompt"}
fi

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
    if [ "$local_service" -eq 1 ] && answers; then
        echo "run: a service answers at $settings_url; stop it first, its store is in use" >&2
        exit 1
    fi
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
chmod 700 "$state"
chmod 600 "${logs[@]}"
started=()

stop_started() {
    kill "${started[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -f "${handed_over:-}"
}
trap stop_started EXIT
trap 'exit 130' INT TERM

# Follows the service's log from byte $2 on while the process $1 runs: draws the models'
# download as a bar with its sizes and says in one line when the model is ready or given up.
follow_model_load() {
    local line model percent done_mb total_mb bar
    tail -c "+$(($2 + 1))" --pid="$1" -F "$state/service.log" 2>/dev/null | while IFS= read -r line; do
        case "$line" in
        *"parlova-service: downloading "*)
            line="${line#*parlova-service: downloading }"
            model="${line%%: *}"
            percent="${line##*: }" percent="${percent%% *}"
            done_mb="${line##*(}" done_mb="${done_mb%% *}"
            total_mb="${line##* of }" total_mb="${total_mb%% *}"
            bar="$(printf '%*s' $((percent / 5)) '' | tr ' ' '#')$(printf '%*s' $((20 - percent / 5)) '' | tr ' ' '.')"
            printf '\rrun: downloading %s [%s] %3d %% (%s of %s MB)' "$model" "$bar" "$percent" "$done_mb" "$total_mb" >&2
            [ -t 2 ] || printf '\n' >&2
            ;;
        *"parlova-service: the model engine is ready"*)
            [ -z "${model:-}" ] || [ ! -t 2 ] || printf '\n' >&2
            echo "run: ${line#*parlova-service: }" >&2
            break
            ;;
        *"; answering with the offline responder")
            [ -z "${model:-}" ] || [ ! -t 2 ] || printf '\n' >&2
            echo "run: ${line#*parlova-service: }" >&2
            break
            ;;
        esac
    done
}

if answers; then
    if [ "${#service_options[@]}" -gt 0 ]; then
        echo "run: a service already answers at $settings_url, so ${service_options[0]} cannot apply;" >&2
        echo "stop that service first" >&2
        exit 1
    fi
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
    for _ in $(seq 75); do
        answers || ! kill -0 "$service_pid" 2>/dev/null && break
        sleep 0.2
    done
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
"$watch_bin" "${round[@]}" "${listen[@]}" 2>&1 | tee -a "$state/watch.log" |
    grep -m1 '^parlova-watch: handed over' >"$handed_over" &
watch_run=$!
started+=("$watch_run")

# The companion keeps its device identifier in its own settings, so it is the same each run.
echo "run: starting parlova-phone (log: $state/phone.log)"
"$phone_bin" >>"$state/phone.log" 2>&1 &
started+=($!)

wait "$watch_run" || true
# A watch window that was open already took this start over (and was raised).
if [ -s "$handed_over" ]; then
    echo "run: a watch window is open already; it was raised"
fi
