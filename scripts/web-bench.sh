#!/usr/bin/env bash
# The converters' and the encoder's speed as WebAssembly under node beside the
# same code built for this machine, in one run: vandrel-forms-speed of both
# builds, run in turn, and a table with the ratio.
#
#   scripts/web-bench.sh [NATIVE_BUILD [WEB_BUILD]]   (default build, build-web)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${1:-$root/build}/bin/vandrel-forms-speed
web=${2:-$root/build-web}/bin/vandrel-forms-speed.js
for program in "$native" "$web"; do
  [ -f "$program" ] || { echo "web-bench: $program is not built (make build, make web)" >&2; exit 1; }
done

native_out=$("$native")
web_out=$(node --no-experimental-fetch "$web")

printf '%-22s %12s %12s %8s\n' "MB/s" "native" "WebAssembly" "ratio"
join <(sort <<<"$native_out") <(sort <<<"$web_out") |
  awk '{ printf "%-22s %12.1f %12.1f %7.2fx\n", $1, $2, $3, $3 / $2 }'
echo "(ratio: WebAssembly / native; the machine's other load moves both)"
