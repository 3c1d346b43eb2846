#!/usr/bin/env bash
# Builds the Japanese-text fuzz target with clang in a build folder of its own
# and runs it for a bounded time on a copy of the seed corpus. A crash, a
# sanitizer report or a failed check ends the step with an error; the input
# that caused it is kept in the build folder's fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root=$(pwd)
build=${VANDREL_FUZZ_BUILD_DIR:-$root/build-ci-fuzz}
seconds=${VANDREL_FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}

# shellcheck source=../fuzz-build.sh
source "$root/scripts/fuzz-build.sh"
build_fuzz_targets "$build" japanese_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/fuzz/corpus/japanese" "$work/corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

echo "fuzz: japanese_fuzz for ${seconds} s"
if ! "$build/bin/japanese_fuzz" -max_total_time="$seconds" -max_len=1024 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$artifacts/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1; then
  tail -n 60 "$work/log"
  echo "fuzz: japanese_fuzz failed; inputs kept in $artifacts" >&2
  exit 1
fi
grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$work/log" || true
echo "fuzz: japanese_fuzz passed"
