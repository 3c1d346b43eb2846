#!/usr/bin/env bash
# The tests CI must not lose quietly: the oracles (iconv, nkf, Python's
# quote_plus, the installed dictionaries), the tests against real servers
# on loopback (nginx, the Python echo and FTP servers, the spool behind
# nginx, the kit's servers ending with a killed starter, the descriptors a
# browser started by the host or by vandrel-run inherits) and the 32-bit
# layout test. Each of them skips where its tool is absent, which is right
# on a developer's machine and wrong in CI, where scripts/setup.sh ci
# installs every tool. This step runs them again and
# fails when any of them skipped, or when none was found at all.
#
#   VANDREL_BUILD       the native build (default build)
#   VANDREL_BUILD_M32   the 32-bit build (default build-m32)
set -euo pipefail

root=${VANDREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root"
build=${VANDREL_BUILD:-$root/build}
build_m32=${VANDREL_BUILD_M32:-$root/build-m32}
jobs=${JOBS:-$(nproc)}

fail() {
  printf 'must-run: %s\n' "$*" >&2
  exit 1
}

native='^(IconvOracle|NkfOracle|UrlEncodeOracle|EchoTest|FtpTest|NginxTest|SpoolTest|LoopbackKit)[.]'
native+='|^ConverterForms[.]InstalledDictionaries$|^EncoderForms[.]InstalledDictionary$'
native+='|^(ChildDescriptorsTest|ToolChildDescriptorsTest)[.]|^LaunchTest[.]OnAnOlderKernel'
m32='^ClassForm[.]SizesAreTheDocumentedOnesOnThirtyTwoBitTargets$'

# Runs the tests of the pattern in the build and fails on a skip; prints how
# many ran.
check() {
  local folder=$1 pattern=$2 log
  [ -d "$folder" ] || fail "no build folder $folder"
  log=$(ctest --test-dir "$folder" -R "$pattern" -j "$jobs" --output-on-failure </dev/null 2>&1) ||
    fail "tests failed in $folder:"$'\n'"$log"
  local ran skipped
  ran=$(grep -Ec '^ *[0-9]+/[0-9]+ Test +#' <<<"$log" || true)
  skipped=$(grep -E '\(Skipped\)' <<<"$log" || true)
  [ "$ran" -gt 0 ] || fail "no test matched $pattern in $folder"
  [ -z "$skipped" ] || fail "tests that must run in CI skipped in $folder:"$'\n'"$skipped"$'\n'"$log"
  printf 'must-run: %d tests ran in %s, none skipped\n' "$ran" "$folder"
}

check "$build" "$native"
check "$build_m32" "$m32"
