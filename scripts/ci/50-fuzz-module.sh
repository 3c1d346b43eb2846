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

# clang with its libFuzzer and sanitizer runtimes.
missing=()
for package in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "^install ok installed$" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fuzz: missing ${missing[*]}; run: sudo apt-get -o DPkg::Lock::Timeout=120 install ${missing[*]}" >&2
    exit 1
  fi
  echo "fuzz: installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=120 update -q
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 install -y -q "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANDREL_FUZZ=ON -DVANDREL_TESTS=OFF -DVANDREL_BENCHMARKS=OFF -DVANDREL_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]}" -j"$jobs"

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
