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
cmake --build "$build" --target japanese_fuzz -j"$jobs"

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
