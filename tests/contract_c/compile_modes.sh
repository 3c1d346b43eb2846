#!/bin/sh
# Compiles every contract header, through contract_layout.c, in each language
# mode a host may use: C99 and C11, C++11 to C++20, warnings as errors with
# -pedantic. The layout assertions inside the headers hold in every mode or
# the compile fails. The headers alone (host_warnings.c) are compiled once
# more in each mode with the warnings a host's build often adds, so that
# they set off none in a host that includes them.
#
#   compile_modes.sh REPOSITORY C_COMPILER CXX_COMPILER [windows] [ARCH_FLAG...]
#
# With "windows" (a mingw compiler pair) each mode is compiled three times:
# alone, with <windows.h>, <objbase.h> and <ole2.h> before the contract, and
# with them after it. Each ARCH_FLAG (e.g. -m32) adds a pass for that target;
# a flag the compiler cannot build for here is reported and left out.
set -eu
repo=$1 cc=$2 cxx=$3
shift 3
windows=no
if [ "${1:-}" = windows ]; then
  windows=yes
  shift
fi
source=$repo/tests/contract_c/contract_layout.c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strict="-Wall -Wextra -pedantic -Werror -I$repo/include -I$repo/tests"
failures=0
passes=0

# C++ adds -Wold-style-cast to the warnings C shares with it.
host_warnings="-Wconversion -Wsign-conversion -Wshadow -Wcast-qual"
host_source=$repo/tests/contract_c/host_warnings.c

compile() {  # compiler, flags...: compiles the file, counts the outcome
  compiler=$1
  shift
  if "$compiler" "$@" $strict -c "${unit:-$source}" -o "$work/out.o" 2>"$work/errors"; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    echo "FAILED: $compiler $*" >&2
    sed 's/^/  /' "$work/errors" >&2
  fi
}

each_mode() {  # extra flags for every mode
  for std in c99 c11; do
    compile "$cc" -std=$std "$@"
    unit=$host_source compile "$cc" -std=$std $host_warnings "$@"
  done
  for std in c++11 c++14 c++17 c++20; do
    compile "$cxx" -x c++ -std=$std "$@"
    unit=$host_source compile "$cxx" -x c++ -std=$std $host_warnings -Wold-style-cast "$@"
  done
}

for arch in "" "$@"; do
  if [ -n "$arch" ] && ! echo 'int x;' | "$cc" $arch -x c -c -o "$work/probe.o" - 2>/dev/null; then
    echo "note: $cc cannot build for $arch here; that target is left out"
    continue
  fi
  each_mode $arch
  if [ $windows = yes ]; then
    each_mode $arch -DWINDOWS_HEADERS_FIRST
    each_mode $arch -DWINDOWS_HEADERS_AFTER
  fi
done
echo "$passes compiles passed, $failures failed ($cc, $cxx)"
[ $failures -eq 0 ] && [ $passes -gt 0 ]
