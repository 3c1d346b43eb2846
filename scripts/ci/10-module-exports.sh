#!/usr/bin/env bash
# The loadable module shows a host its five exports and nothing else: any other
# visible symbol could clash with the host's own or with another module's.
set -euo pipefail

allowed="DllCanUnloadNow DllGetClassForm DllGetClassInfo DllGetClassObject DllGetInterface"
status=0
for build in "$VANDREL_BUILD" "$VANDREL_BUILD_M32" "$VANDREL_BUILD_ASAN"; do
  library=$build/lib/libvandrel.so
  [ -f "$library" ] || continue
  visible=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
  for symbol in $visible; do
    if [[ " $allowed " != *" $symbol "* ]]; then
      echo "exports: $library shows $symbol" >&2
      status=1
    fi
  done
  missing=$(comm -23 <(tr ' ' '\n' <<<"$allowed" | sort) <(echo "$visible"))
  if [ -n "$missing" ]; then
    echo "exports: $library lacks" $missing >&2
    status=1
  fi
  [ $status -eq 0 ] && echo "exports: $library shows exactly the five exports"
done
exit $status
