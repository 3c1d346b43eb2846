#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, plus any extra
# groups named on the command line:
#
#   scripts/setup.sh            what `make build` and `make test` need (help2man
#                               writes vandrel-run's man page from its --help)
#   scripts/setup.sh ci         also everything .ci/run needs (implies m32)
#   scripts/setup.sh m32        also the i386 libraries of the 32-bit build
#   scripts/setup.sh bench      also the corpora and peers of vandrel-bench
#   scripts/setup.sh web        also emscripten, Chromium and node for make web
#
# As root it runs apt-get itself (one `apt-get update` first, only when
# something is missing); otherwise it prints the lines to run and stops.
set -euo pipefail

declare -A groups=(
  [base]="cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          libcurl4-openssl-dev libedit-dev help2man"
  # Oracles, servers and dictionaries some tests use when present (they skip
  # without them, and CI fails when one of them skipped), clang for the fuzz
  # targets.
  [ci]="g++-multilib clang clang-format libclang-rt-dev nkf python3 python3-pyftpdlib nginx libicu-dev skkdic edict"
  # The 32-bit build links libcurl and libedit too, so it needs their i386
  # development files.
  [m32]="g++-multilib libcurl4-openssl-dev:i386 libedit-dev:i386"
  # Japanese text in EUC-JP for the benchmark's corpora, ICU as a peer.
  [bench]="skkdic edict libicu-dev"
  # The WebAssembly build (emscripten's optimiser runs on node with Debian's
  # acorn), GoogleTest's sources for its tests, and the browser the web tests
  # drive, with a font for its screenshots. npm is added below when missing.
  [web]="emscripten node-acorn nodejs googletest chromium fonts-dejavu-core"
)
declare -A implies=([ci]="m32")

usage() {
  echo "usage: scripts/setup.sh [group...]   groups: ${!groups[*]}" >&2
  exit 2
}

wanted=(base)
for group in "$@"; do
  [ -n "${groups[$group]:-}" ] || usage
  wanted+=("$group" ${implies[$group]:-})
done
# Some node builds bring npm with them; Debian's node has it as a package.
if [[ " ${wanted[*]} " == *" web "* ]] && ! command -v npm >/dev/null; then
  groups[web]+=" npm"
fi

native_arch=$(dpkg --print-architecture)

# A package counts as installed when dpkg has it for this machine's
# architecture (or for all), or for the architecture its name asks for.
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$native_arch
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eq "^install ok installed ($arch|all)$"
}

missing=()
foreign_archs=()
for group in "${wanted[@]}"; do
  for package in ${groups[$group]} ${VANDREL_EXTRA_PACKAGES:-}; do
    installed "$package" && continue
    [[ " ${missing[*]} " == *" $package "* ]] && continue
    missing+=("$package")
    if [[ $package == *:* ]]; then
      arch=${package#*:}
      dpkg --print-foreign-architectures | grep -qx "$arch" ||
        [[ " ${foreign_archs[*]} " == *" $arch "* ]] || foreign_archs+=("$arch")
    fi
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0

apt=(apt-get -o DPkg::Lock::Timeout=120)
if [ "$(id -u)" -eq 0 ]; then
  echo "setup: installing ${missing[*]}"
  for arch in "${foreign_archs[@]}"; do
    dpkg --add-architecture "$arch"
  done
  "${apt[@]}" update -q
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: missing Debian packages. Run:" >&2
  for arch in "${foreign_archs[@]}"; do
    echo "  sudo dpkg --add-architecture $arch" >&2
  done
  echo "  sudo ${apt[*]} update" >&2
  echo "  sudo ${apt[*]} install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
