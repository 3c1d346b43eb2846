#!/usr/bin/env bash
# Builds the module's fuzz targets with clang in a build folder of its own and
# runs each for a bounded time on a copy of its seed corpus: the dispatcher
# (fuzzed script calls, idle ticks and host stream events, audited at the
# end) and the URL and form encoding. A crash, a sanitizer report, a leak or a
# failed check ends the step with an error; the input that caused it is kept
# in the build folder's fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root=$(pwd)
build=${VANDREL_FUZZ_BUILD_DIR:-$root/build-ci-fuzz}
seconds=${VANDREL_FUZZ_MODULE_SECONDS:-75}
jobs=${JOBS:-$(nproc)}
targets=(dispatch_fuzz urlform_fuzz)
corpora=(dispatch urlform)

# shellcheck source=../fuzz-build.sh
source "$root/scripts/fuzz-build.sh"
build_fuzz_targets "$build" "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

for i in "${!targets[@]}"; do
  target=${targets[$i]}
  corpus="$work/${corpora[$i]}"
  cp -r "$root/fuzz/corpus/${corpora[$i]}" "$corpus"
  echo "fuzz: $target for ${seconds} s"
  # Paths are absolute: the dispatcher target works in a folder of its own.
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
       -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    echo "fuzz: $target failed; inputs kept in $artifacts" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$target.log" || true
  echo "fuzz: $target passed"
done
