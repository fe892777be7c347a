#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the local model engine that parlova-service runs by default (Hugging Face
# transformers' OpenAI-compatible server, with PyTorch) into a virtual environment in the
# service's data folder, with Piper, which reads answers aloud in English, and its voice (into
# the user's Hugging Face cache, 64 MB). The chat and Whisper models are downloaded by the
# service at its first start, into the same cache. Safe to run again: it only does what is
# stale.
# Without the engine the service answers with its offline responder.
#
#   scripts/setup-engine.sh [folder]   (default: the service's data folder; installed as
#                                      parlova-setup-engine)
#   --background [folder]              start the install, when one is needed, detached from
#                                      this command (it goes on after it); log beside the folder
#   --installing [folder]              exit 0 while an install runs
set -euo pipefail

mode=""
case "${1:-}" in --background | --installing | --locked) mode="$1" && shift ;; esac
data="${XDG_DATA_HOME:-$HOME/.local/share}/parlova-service"
engine="${1:-$data/engine}"
# What a working engine needs beside transformers' server: the audio decoder and form
# parsing of its transcription endpoint, and accelerate for loading.
requirements=(
    "transformers[serving]==5.27.1"
    "torch==2.16.0"
    "accelerate==1.16.0"
    "librosa==0.11.0"
    "python-multipart"
    "requests"
    "piper-tts==1.8.0"
)
# The English voice: its model and the model's settings beside it.
voice_repository="rhasspy/piper-voices"
voice_file="en/en_US/ljspeech/medium/en_US-ljspeech-medium.onnx"
stamp="$engine/.parlova-requirements"

# Downloads the voice unless the cache has it; without it, answers are read with espeak-ng.
voice() {
    "$engine/bin/python" - "$voice_repository" "$voice_file" <<'EOF' 2>/dev/null ||
import sys
from huggingface_hub import hf_hub_download, try_to_load_from_cache
repository, model = sys.argv[1], sys.argv[2]
for name in (model, model + ".json"):
    if not isinstance(try_to_load_from_cache(repository, name), str):
        hf_hub_download(repository, name)
EOF
        echo "setup-engine: the voice $voice_file could not be downloaded; answers are read" \
            "aloud with espeak-ng" >&2
}

ready() {
    [ -x "$engine/bin/transformers" ] && [ "$(cat "$stamp" 2>/dev/null)" = "${requirements[*]}" ]
}

# An install holds this lock while it runs (and while a ready engine's voice is checked).
lock="$engine.lock"
if [ "$mode" = --installing ]; then
    ! ready && [ -e "$lock" ] && ! flock -n "$lock" true
    exit
fi
mkdir -p "$(dirname "$engine")"
[ "$mode" = --locked ] || exec 9>"$lock"
if [ "$mode" = --background ]; then
    flock -n 9 || exit 0
    ready || echo "setup: the local model engine installs in the background (log: $engine-install.log)"
    # The lock goes with the install (its descriptor 9), so no second one starts meanwhile.
    setsid "$0" --locked "$engine" >>"$engine-install.log" 2>&1 </dev/null &
    exit 0
fi
# Waits for an install that runs already.
[ "$mode" = --locked ] || flock 9
if ready; then
    voice
    exit 0
fi
echo "setup: installing the local model engine into $engine (about 6.6 GB, once)"
# A folder this run made goes again when the install fails, so no half engine is taken for one.
made=0
[ -e "$engine" ] || made=1
# Debian's own Python, whatever else is first on PATH.
if ! /usr/bin/python3 -m venv "$engine" ||
    ! "$engine/bin/pip" install --quiet --disable-pip-version-check "${requirements[@]}"; then
    [ "$made" = 0 ] || rm -rf -- "$engine"
    echo "setup-engine: the install into $engine failed" >&2
    exit 1
fi
printf '%s' "${requirements[*]}" >"$stamp"
voice
echo "setup: the local model engine is ready"
