#!/usr/bin/env bash
# Builds measure-download-memory and runs it: downloadNetThing of a 1 GB file
# served by nginx on 127.0.0.1, printing the peak resident memory (under 64 MB
# is the goal). Needs nginx (scripts/setup.sh ci) and about 2 GB of free space
# in the temporary folder for the cache file and the downloaded copy.
#
#   scripts/measure-download-memory.sh [build-folder [size-in-MB]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DVANDREL_WITH_CURL=ON >/dev/null
cmake --build "$build" --target measure-download-memory -j"$(nproc)" >/dev/null
exec "$build/bin/measure-download-memory" "${2:-1024}"
