#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the local model engine that parlova-service runs by default (Hugging Face
# transformers' OpenAI-compatible server, with PyTorch) into a virtual environment in the
# service's data folder. The models themselves are downloaded by the service at its first
# start, into the user's Hugging Face cache. Safe to run again: it only does what is stale.
# Without the engine the service answers with its offline responder.
#
#   scripts/setup-engine.sh [folder]   (default: the service's data folder; installed as
#                                      parlova-setup-engine)
set -euo pipefail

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
)
stamp="$engine/.parlova-requirements"

if [ -x "$engine/bin/transformers" ] && [ "$(cat "$stamp" 2>/dev/null)" = "${requirements[*]}" ]; then
    exit 0
fi
echo "setup: installing the local model engine into $engine (about 6.5 GB, once)"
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
echo "setup: the local model engine is ready"
