#!/usr/bin/env bash
# The real host under chaos: transfers in flight while the loopback server
# is killed and started again, the cache folder is removed and the disk
# fills up (tools/chaos). The host must keep running, end every transfer
# with a code, deliver the served bytes exactly, leave no spool file once a
# round of faults is over, succeed again when the faults are lifted, and
# lose nothing saved before. About half a CPU-minute.
#
#   CHAOS_SECONDS   how long the chaos lasts (default 15)
set -euo pipefail

root=${VANDREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
build=${VANDREL_BUILD:-$root/build}
chaos=$build/bin/chaos
seconds=${CHAOS_SECONDS:-15}

if [ ! -x "$chaos" ]; then
  echo "chaos: $chaos not built (no libcurl?); nothing to run"
  exit 0
fi

work=$(mktemp -d /tmp/vandrel-chaos-disk-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A disk of its own that really fills: an 8 MB tmpfs in a mount namespace of
# this step's own, so the mount goes with the step whatever happens. Without
# the rights for it, a file size limit stands in for the full disk.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
  unshare -m --propagation private true 2>/dev/null; then
  echo "chaos: ${seconds}s on an 8 MB tmpfs"
  unshare -m --propagation private sh -c \
    'mount -t tmpfs -o size=8m tmpfs "$1" && exec "$2" --disk "$1" --seconds "$3"' \
    chaos "$work" "$chaos" "$seconds"
else
  echo "chaos: ${seconds}s with a file size limit for the full disk"
  "$chaos" --disk "$work" --seconds "$seconds"
fi
