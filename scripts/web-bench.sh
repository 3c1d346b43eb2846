#!/usr/bin/env bash
# The converters' and the encoder's speed as WebAssembly under node beside the
# same code built for this machine with optimisation, in one run:
# vandrel-forms-speed of both builds, run in turn. Natively each converter and
# the encoder run their fastest form for this processor; the WebAssembly build
# runs what it has. One line per measurement, judged as make bench judges:
#
#   web_NAME measured=RATIOx goal=0.25x pass|fail     (RATIO: WebAssembly / native)
#
# The status is 1 when a line fails.
#
#   scripts/web-bench.sh [NATIVE_BUILD [WEB_BUILD]]   (default build-bench, build-web)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${1:-$root/build-bench}/bin/vandrel-forms-speed
timing=${1:-$root/build-bench}/bin/vandrel-forms-timing
web=${2:-$root/build-web}/bin/vandrel-forms-speed.js
for program in "$native" "$timing" "$web"; do
  [ -f "$program" ] || { echo "web-bench: $program is not built (make web-bench builds both)" >&2; exit 1; }
done
goal=0.25

# Both builds convert the benchmark's corpus, real Japanese text.
corpus=$(mktemp /tmp/vandrel-web-bench-XXXXXX)
trap 'rm -f "$corpus"' EXIT
"$timing" --write-corpus "$corpus"
native_out=$("$native" "$corpus")
web_out=$(node --no-experimental-fetch "$web" "$corpus")

printf '%-22s %12s %12s\n' "MB/s" "native" "WebAssembly" >&2
join <(sort <<<"$native_out") <(sort <<<"$web_out") |
  awk -v goal="$goal" '
    # encode-plain is the plain form on both sides: a figure, not a goal.
    { printf "%-22s %12.1f %12.1f\n", $1, $2, $3 > "/dev/stderr" }
    $1 == "encode-plain" { printf "web_%s measured=%.3fx info\n", $1, $3 / $2; next }
    {
      ratio = $3 / $2
      verdict = ratio >= goal ? "pass" : "fail"
      if (verdict == "fail") failed = 1
      printf "web_%s measured=%.3fx goal=%sx %s\n", $1, ratio, goal, verdict
    }
    END { exit failed }'
