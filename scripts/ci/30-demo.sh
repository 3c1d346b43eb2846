#!/usr/bin/env bash
# `make demo` on a fresh copy of the tree: it builds only the module and
# vandrel-run (and the host library they need), keeps the build log out of
# its output, and prints the tour with a label on each value.
set -euo pipefail
root=${VANDREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tree as committed or as checked out, without any build folder.
tar -C "$root" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$work" -xf -
cd "$work"
# The tour reads and writes no preferences or cache of the person running CI.
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
make demo JOBS="${JOBS:-$(nproc)}" >"$work/demo.out" 2>"$work/demo.err"

fail() {
  echo "demo: $*" >&2
  echo "---- output" >&2; cat "$work/demo.out" >&2
  echo "---- errors" >&2; cat "$work/demo.err" >&2
  exit 1
}
built=$(grep -o 'Built target [^ ]*' build/demo-build.log | awk '{print $3}' | sort -u | tr '\n' ' ')
[ "$built" = "vandrel vandrel-run vandrel_host " ] || fail "built more than the module and the tool: $built"
grep -q '^\[ *[0-9]*%\]' "$work/demo.out" && fail "the build log reached the output"
grep -qx 'netPresent: 1' "$work/demo.out" || fail "the tour's first value has no label"
grep -qx 'netError of a missing file: 8201 (no such file)' "$work/demo.out" || fail "a labelled error is missing"
grep -qx '== done' "$work/demo.out" || fail "the tour did not end"
echo "demo: built $built; the tour printed $(wc -l <"$work/demo.out") labelled lines"
