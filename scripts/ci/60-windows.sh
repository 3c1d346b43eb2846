#!/usr/bin/env bash
# The Windows module: cross-builds vandrel.dll for 32-bit Windows with
# mingw-w64, checks what its export and import tables show a host, and runs
# the Windows tests under Wine.
#
#   VANDREL_BUILD_WIN32   build folder (default build-win32); Wine's prefix is
#                         made fresh inside it
#   JOBS                  parallel jobs
set -euo pipefail

root=${VANDREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
cd "$root"
build=${VANDREL_BUILD_WIN32:-$root/build-win32}
jobs=${JOBS:-$(nproc)}
objdump=i686-w64-mingw32-objdump

say() { printf 'windows: %s\n' "$*"; }
fail() {
  printf 'windows: %s\n' "$*" >&2
  exit 1
}

# --- tools ------------------------------------------------------------------
installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q "^install ok installed$"
}
missing=()
for package in g++-mingw-w64-i686 wine wine32:i386; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt=(apt-get -o DPkg::Lock::Timeout=120)
  if [ "$(id -u)" -ne 0 ]; then
    fail "missing ${missing[*]}; run: sudo dpkg --add-architecture i386 &&" \
      "sudo ${apt[*]} update && sudo ${apt[*]} install --no-install-recommends ${missing[*]}"
  fi
  say "installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  "${apt[@]}" update -q
  # Without --no-install-recommends Wine pulls in about 2 GB of extras.
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

# --- the contract in a Windows host's translation unit -------------------------
# Every contract header, as C99, C11 and C++11 to C++20, alone and with
# <windows.h>, <objbase.h> and <ole2.h> before and after it.
sh tests/contract_c/compile_modes.sh "$root" i686-w64-mingw32-gcc-posix i686-w64-mingw32-g++-posix windows ||
  fail "the contract headers do not compile for 32-bit Windows in every language mode"

# --- build ------------------------------------------------------------------
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
  -DVANDREL_WERROR=ON -DVANDREL_BENCHMARKS=OFF -DVANDREL_FUZZ=OFF
cmake --build "$build" -j "$jobs"

dll=$build/bin/vandrel.dll
standin=$build/bin/Tamrel32.dll
for file in "$dll" "$standin"; do
  [ -f "$file" ] || fail "the build made no $file"
done
file -L "$dll" | grep -q "PE32 executable (DLL).*Intel 80386" || fail "$dll is not a 32-bit Windows DLL"

# --- export and import tables --------------------------------------------------
table=$("$objdump" -p "$dll")

# The name table lists "[   n] Name"; the five names must stand there
# undecorated (no @N, no leading underscore), and nothing else.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\s*$/{on=0} on {print $NF}' <<<"$table" | sort)
expected=$(printf '%s\n' DllCanUnloadNow DllGetClassForm DllGetClassInfo DllGetClassObject DllGetInterface)
[ "$exports" = "$expected" ] || fail "$dll exports"$'\n'"$exports"$'\n'"instead of"$'\n'"$expected"
say "exports: the five names, undecorated"

# Imports: "DLL Name: X", then one line per entry: address, hint or ordinal, name.
imports=$(awk '/^\tDLL Name:/{dll=$3; next} dll && /^\s*$/{dll=""} dll && /^\t[0-9a-f]+\t/{print dll, $2, $3}' <<<"$table")
[ -n "$imports" ] || fail "no import table read from $dll"
allowed=" KERNEL32.dll msvcrt.dll USER32.dll GDI32.dll Tamrel32.dll "
while read -r library _; do
  [[ $allowed == *" $library "* ]] || fail "$dll imports from $library (only${allowed}are allowed)"
done <<<"$imports"
tamrel=$(awk '$1 == "Tamrel32.dll"' <<<"$imports")
[ "$tamrel" = "Tamrel32.dll 1333 <none>" ] ||
  fail "$dll should import exactly ordinal 1333 from Tamrel32.dll, with no name; it imports:"$'\n'"${tamrel:-nothing}"
say "imports: only from $(awk '{print $1}' <<<"$imports" | sort -u | paste -sd ' '), Tamrel32.dll by ordinal 1333 alone"

standin_table=$("$objdump" -p "$standin")
grep -Eq '^\s*\[\s*[0-9]+\] \+base\[1333\]' <<<"$standin_table" || fail "$standin does not export ordinal 1333"

# --- tests under Wine -----------------------------------------------------------
# A fresh 32-bit prefix inside the build folder; Wine must never fall back to
# one in the home folder.
export WINEPREFIX=$build/wine WINEARCH=win32 WINEDEBUG=-all
wineserver -k </dev/null >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"  # wineserver does not make it
stop_wine() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# One persistent wineserver for the whole run (otherwise every test waits for
# it to exit), started with its output off our pipes: ctest would otherwise
# wait for Wine's background processes forever.
wineserver -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start for $WINEPREFIX"
wine wineboot </dev/null >/dev/null 2>&1 || fail "wineboot could not make the prefix $WINEPREFIX"
# Windows without a display: the null graphics driver lets programs make the
# (hidden) windows that a DDE server needs.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 ||
  fail "could not choose Wine's null graphics driver"
# With windows possible, a crashing program would wait on the debugger's
# dialog forever: the crash is reported on the console only.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 ||
  fail "could not turn off Wine's crash dialog"
# The desktop that wineboot started chose its driver before the setting was
# there: a fresh server (and desktop) for the tests, the settings saved.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start again for $WINEPREFIX"
wine wineboot </dev/null >/dev/null 2>&1 || fail "wineboot could not start the prefix's services"

log=$build/ctest-wine.log
junit=$build/ctest-wine.xml
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 120 \
  --output-junit "$junit" </dev/null >"$log" 2>&1 || status=$?
tail -n 25 "$log"
if [ $status -ne 0 ]; then
  # On a loaded machine a Wine process now and then crashes on its way out,
  # after the program printed its verdict. Only such a test is run again, at
  # most twice: one that printed a failure, or no verdict at all, fails.
  crashed=$(/usr/bin/python3 - "$junit" <<'PY'
import sys, xml.etree.ElementTree as tree
verdict_only = []
for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("status") not in ("fail", "failed"):
        continue
    out = "".join(case.findtext(tag) or "" for tag in ("system-out", "system-err"))
    if "[  PASSED  ] 1 test." in out and "[  FAILED  ]" not in out:
        verdict_only.append(case.get("name"))
    else:
        print("FAILED " + case.get("name"))
for name in verdict_only:
    print("CRASHED " + name)
PY
  ) || fail "could not read $junit"
  if grep -q '^FAILED ' <<<"$crashed"; then
    fail "tests failed under Wine (log: $log):"$'\n'"$(grep '^FAILED ' <<<"$crashed")"
  fi
  while read -r _ name; do
    [ -n "$name" ] || continue
    say "$name crashed on exit after its verdict; running it again"
    ctest --test-dir "$build" -R "^${name//./[.]}\$" --output-on-failure --timeout 120 --repeat until-pass:2 \
      </dev/null >>"$log" 2>&1 || fail "$name failed again under Wine (log: $log)"
  done <<<"$crashed"
else
  grep -Eq '^100% tests passed, 0 tests failed out of [1-9][0-9]*$' "$log" ||
    fail "ctest did not report every test passed (log: $log)"
fi

# Wine has exited 0 once for a program that never ran, so the Windows host's
# tests must also print GoogleTest's verdict: one pass line per test case.
verdicts=$build/ctest-wine-verdicts.log
ctest --test-dir "$build" -V -R '^win32[.]' --timeout 120 </dev/null >"$verdicts" 2>&1 || fail "Windows host tests failed (log: $verdicts)"
cases=$(grep -Ec '^ *[0-9]+/[0-9]+ Test +#[0-9]+: win32[.]' "$verdicts" || true)
passes=$(tr -d '\r' <"$verdicts" | grep -Ec '^[0-9]+: \[  PASSED  \] 1 test[.]$' || true)
[ "$cases" -gt 0 ] || fail "no Windows host tests ran (log: $verdicts)"
[ "$passes" -eq "$cases" ] ||
  fail "$passes of $cases Windows host tests printed their pass verdict (log: $verdicts)"
! grep -Fq '[  FAILED  ]' "$verdicts" || fail "a Windows host test printed a failure (log: $verdicts)"
say "Windows host: $cases tests, each printed its pass verdict under Wine"

# --- the C example host, built from the installed package --------------------
# A Windows host in C, built as a host author builds it: the installed headers,
# vandrel.dll beside it with the stand-in Tamrel32.dll. It checks the stack
# pointer around each call into the module; a copy built with one call of the
# wrong convention shows that the check catches it.
prefix=$build/prefix
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install of the Windows build failed"
for file in bin/vandrel.dll include/vandrel/vandrel.h share/doc/vandrel/examples/hosts/c/c_host.c; do
  [ -f "$prefix/$file" ] || fail "the Windows install left out $file"
done
# The installed DLL is stripped; its debug information is kept beside it.
installed_dll=$prefix/bin/vandrel.dll
[ -f "$installed_dll.debug" ] || fail "the Windows install has no vandrel.dll.debug"
! "$objdump" -h "$installed_dll" | grep -q '\.debug_info' || fail "the installed vandrel.dll keeps its debug information"
"$objdump" -h "$installed_dll" | grep -q '\.gnu_debuglink' || fail "the installed vandrel.dll does not name its debug file"
"$objdump" -h "$installed_dll.debug" | grep -q '\.debug_info' || fail "vandrel.dll.debug holds no debug information"
say "install: vandrel.dll stripped ($(stat -c %s "$installed_dll") bytes), debug information in vandrel.dll.debug"

hosts=$build/example-hosts
rm -rf "$hosts"
mkdir -p "$hosts"
cp "$prefix/bin/vandrel.dll" "$standin" "$hosts/"
example=$prefix/share/doc/vandrel/examples/hosts/c/c_host.c
i686-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -pedantic -Werror -I"$prefix/include" "$example" \
  -o "$hosts/c-host.exe" || fail "the C example host does not build for Windows"
i686-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -DC_HOST_WRONG_CONVENTION \
  "$example" -o "$hosts/c-host-wrong-convention.exe" || fail "the wrong-convention C host does not build"
printf 'a line the Windows host fetches\n' >"$hosts/fetched.txt"

run_host() {  # program: its output (stdout and stderr) in $output, its status in $host_status
  host_status=0
  output=$(cd "$hosts" && wine "$1" vandrel.dll "$hosts/fetched.txt" </dev/null 2>&1) || host_status=$?
  output=$(tr -d '\r' <<<"$output")
}
run_host c-host.exe
[ $host_status -eq 0 ] || fail "the C example host failed under Wine ($host_status):"$'\n'"$output"
grep -q '^text: a line the Windows host fetches' <<<"$output" || fail "the C example host did not print the file:"$'\n'"$output"
grep -q '^DllCanUnloadNow: yes$' <<<"$output" || fail "the C example host could not unload the module:"$'\n'"$output"
grep -Eq '^stack checks: [1-9][0-9]* calls into the module, 0 moved the stack pointer$' <<<"$output" ||
  fail "the C example host's stack checks did not run clean:"$'\n'"$output"
say "C example host: fetched the file under Wine, $(grep -o '[0-9]* calls' <<<"$output") with an unmoved stack pointer"

run_host c-host-wrong-convention.exe
[ $host_status -ne 0 ] || fail "the wrong-convention C host ended well: its stack check missed the mismatch"$'\n'"$output"
grep -q 'the stack pointer moved by 12 bytes in DllGetClassObject' <<<"$output" ||
  fail "the wrong-convention C host failed, but not by its stack check:"$'\n'"$output"
say "C example host built with a cdecl call: the stack check caught the 12 bytes"
