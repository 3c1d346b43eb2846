#!/usr/bin/env bash
# The web target: the module built as WebAssembly with the web host and the
# playground (make web), the converter and encoder comparisons under node and
# the browser tests in headless Chromium (make web-test), then the speed of
# the converters and the encoder as WebAssembly beside the native build.
#
#   VANDREL_BUILD_WEB   build folder (default build-web); the playground's
#                       screenshot is left in its artefacts/
#   VANDREL_BUILD       the native build whose vandrel-forms-speed is compared
#   JOBS                parallel jobs
set -euo pipefail

root=${VANDREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root"
build=${VANDREL_BUILD_WEB:-$root/build-web}
native=${VANDREL_BUILD:-$root/build}
jobs=${JOBS:-$(nproc)}

make web-test WEB_BUILD="$build" JOBS="$jobs" CMAKE_FLAGS="-DVANDREL_WERROR=ON"
if [ -x "$native/bin/vandrel-forms-speed" ]; then
  # Figures only: CI's native build is not the Release build the goals are
  # set against, and a shared machine moves both sides; make web-bench judges.
  scripts/web-bench.sh "$native" "$build" || echo "web: the speed lines above are not judged in CI"
else
  echo "web: $native/bin/vandrel-forms-speed is not built; no speed comparison"
fi
printf 'web: the playground after the tour: %s\n' "$build/artefacts/playground-tour.png"
