#!/usr/bin/env bash
# Configures and builds one build folder:
#   scripts/build.sh FOLDER [cmake options...] [--target NAME...]
# Without a target it builds everything; with targets only those and what they need.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=$1
shift
options=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then
        targets+=(--target "$2")
        shift 2
    else
        options+=("$1")
        shift
    fi
done

mkdir -p "$folder"
cmake -S . -B "$folder" "${options[@]}" > "$folder/configure.log" 2>&1 || { cat "$folder/configure.log"; exit 1; }
cmake --build "$folder" --parallel "$(( $(nproc) + 1 ))" "${targets[@]}"
