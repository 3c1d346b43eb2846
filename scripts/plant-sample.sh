#!/usr/bin/env bash
# How often the whole test suite notices a small fault: the fault planter
# (plant, from the shared tools) run over a fixed list of files with fixed
# seeds, every planted fault judged by a full ctest run. Prints one line per
# file, caught / planted faults that built, the totals of module, host and
# tool, and each fault no test caught, marked with its reason where it was
# judged equivalent (a change with the same behaviour, which no test can see).
# Not a CI step: a file takes minutes.
#
# Usage: scripts/plant-sample.sh [--build DIR] [--jobs N] [--logs DIR] [--table] [FILE...]
#   FILE...    the files to plant in; default: the sample below
#   --build    the build the planter rebuilds and ctest runs (default build)
#   --jobs     parallel jobs for the builds and ctest (default 4)
#   --logs     where each file's planter output is kept (default BUILD/plant-sample)
#   --table    print the table from the logs already kept, planting nothing
#
# The planter changes a file in place, so a run needs a tree of its own
# with the file tracked and unchanged. To share the work out, run several
# copies of the tree (git worktree add), each on some of the files and with
# its own build, all with one --logs folder; then --table prints the whole.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

plant=${PLANT:-}
if [ -z "$plant" ]; then
  for candidate in "$root/../shared/tools/plant" "$root/../../shared/tools/plant"; do
    if [ -x "$candidate" ]; then
      plant=$candidate
      break
    fi
  done
fi

build=build
jobs=4
logs=
table_only=0
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --table) table_only=1; shift ;;
    -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
    *) files+=("$1"); shift ;;
  esac
done
logs=${logs:-$build/plant-sample}

# The sample: every file of the reference host and of vandrel-run, and three
# of the module's. host/web/ is built only for WebAssembly, where the native
# suite never runs it; its faults would all look missed.
sample() {
  find host tools/vandrel-run -name '*.cpp' ! -path 'host/web/*' | sort
  printf '%s\n' src/netops/notifications.cpp src/netops/save_download.cpp src/netops/poll.cpp
}

# Misses judged equivalent, each "FILE:LINE: CHANGE|why no test can see it",
# FILE:LINE: CHANGE as the planter prints it. The lines are those of the
# round they were judged in: recheck an entry when its file changes.
equivalents=(
  "host/streams/safe_file.cpp:166: >= -> >|the write-behind starts one byte later: it only asks the kernel to start writing early, and commit flushes every byte either way"
  "host/streams/safe_file.cpp:123: == -> !=|folderOf's answer names the folder flushed after the rename, which matters after a power cut alone, and the folder whose longest name the temporary name keeps to, where the working folder's, or the fallback of 255, is the same on every file system a test can use"
  "host/core/values.cpp:131: statement dropped|a spare entry is out of the store until it is used again, and both ways of using one write its type"
  "host/streams/url_resolver.cpp:46: <= -> <|the one segment the last pass would add starts at the path's end, so it is empty and dropped like every empty segment"
  "host/core/probe.cpp:181: statement dropped|with the fault position cleared to 0 no positional fault is met, and every call that sets a position sets whether faults go on as well"
  "host/curl/curl_backend.cpp:110: statement dropped|libcurl's multi handle sends one kind of message only, CURLMSG_DONE, so no other is ever skipped"
  "host/curl/curl_transfer.cpp:491: statement dropped|a transfer makes its easy handle once, and stopEasy lets it go: whether it was in the multi handle is never asked again"
  "host/curl/curl_spool.cpp:94: statement dropped|the queued chunks of a transfer that is gone are then written all the same, into a spool file nobody reads again; only the disk sees the bytes"
  "host/curl/curl_transfer.cpp:284: > -> >=|a proxy port of 0 is libcurl's own default, the port in the proxy's name or 1080, as when none is set"
  "host/real/movie_fetcher.cpp:65: statement dropped|the fetcher hands its request straight to the backend, and no backend reads a request's location mode: only a module's own stream answers its location from it"
  "src/netops/poll.cpp:390: true -> false|turns run only for records in progress, and a record loses its reader only once it is done, so no turn meets a record without one; where it did, every caller stores the kNoReader set here, which ends the transfer"
  "host/streams/safe_file.cpp:69: < -> <=|a thousand and first attempt at a unique name comes only after a thousand names in a row were taken"
  "host/streams/safe_file.cpp:69: ++ -> --|a second attempt at a unique name comes only when the first name was taken, and no test can choose it: it mixes the process, the clock and a counter over 2^24 names"
  "tools/vandrel-run/result_names.cpp:73: <= -> <|0xFFFF widened or not is a code that nothing names, and the tool shows an unnamed code by the number netError showed"
  "tools/vandrel-run/module_path.cpp:21: - 1 -> + 1|the byte more readlink may write is reached only by a program path PATH_MAX bytes long, which no file system here can hold"
  "tools/vandrel-run/module_path.cpp:22: <= -> <|readlink of /proc/self/exe answers no empty path: it fails, or names the program"
  "tools/vandrel-run/module_path.cpp:22: statement dropped|readlink of /proc/self/exe fails only where /proc is not mounted, which no test here can arrange for one program"
  "tools/vandrel-run/evaluator.cpp:561: statement dropped|abortTransfer asks netDone first, and a transfer the module has aborted reads as done, so it is never aborted or counted a second time whether the tool's own table marks it or not"
  "tools/vandrel-run/main.cpp:23: < -> <=|/dev/null opens as 0 only when standard input is the descriptor being filled: the loop fills 0 first, and then held equals it either way"
  "tools/vandrel-run/progress.cpp:11: < -> <=|the loop would pass GB only at 1024 GB: a transfer's count is 32-bit, a sum of several stays far below, and a rate is taken over the display's interval"
  "host/real/user_folders.cpp:55: false -> true|create_directories itself fails, naming the error, when a file or a link to one stands where the folder should, so the check after it never meets a path that is not a folder"
  "host/streams/net_errors.cpp:62: >= -> >|the one code the change moves, the base itself, carries the status 0, outside the range either way"
  "host/curl/curl_backend.cpp:135: statement dropped|the multi handle is missing only when libcurl could not make it, and then open refuses every transfer, so a tick has none to drive and libcurl answers a missing handle with an error and nothing else"
  "host/streams/location.cpp:20: >= -> >|the line is built only for Windows; the Windows run of the suite under Wine tests the drive letter"
  "host/streams/file_stream.cpp:87: statement dropped|the comparison with the cache file is begun at the first write either way: the replacement takes a source only before its first byte, and closes any other it is offered"
  "host/streams/file_stream.cpp:124: > -> >=|a write of no bytes writes nothing into the replacement either way"
  "tools/vandrel-run/network_real.cpp:25: false -> true|its one caller starts both figures at 0, keeps the larger count received and takes a total above 0 only, so a transfer answered as known with the figures left untouched changes nothing"
  "tools/vandrel-run/network_files.cpp:50: >= -> >|at the file's end the seek to it and a read of nothing answer as the early return does: kOk and no byte"
  "host/curl/curl_transfer.cpp:165: statement dropped|a link is made only when every byte written matched the cache file and the file is unchanged at the commit, so a cache file asked for before its transfer ended well gives the same saved bytes; every transfer that opened has its spool file"
  "host/curl/curl_transfer.cpp:165: || -> &&|as the guard dropped: a link is made only when every byte written matched the cache file and the file is unchanged at the commit, and every transfer that opened has its spool file"
  "host/streams/safe_file.cpp:384: statement dropped|the write-behind only asks the kernel to start writing early: asking again for pages already on their way changes no byte, and the commit flushes every one"
  "host/streams/safe_file.cpp:82: < -> <=|the folder opened as descriptor 0 goes unflushed after the rename, which only a power cut would show"
  "tools/vandrel-run/console.cpp:78: statement dropped|only the web playground moves the progress to standard output, and there both streams are the same terminal device, so the answer does not change"
  "src/netops/save_download.cpp:134: == -> !=|a download reaches its save only with its reader: a turn that finds none ends the record with kNoReader first, and the save returns at that error just above"
  "src/netops/save_download.cpp:17: - 1 -> + 1|not equivalent: it writes one byte past a stack buffer, which only AddressSanitizer sees; CI's sanitizer stage runs the suite so, and there netops_download_test fails on it"
  "src/netops/notifications.cpp:82: statement dropped|with no namer the naming is reset, so the stream check below refuses every notice; and the namer meets its own naming only when it is the one object taking notices, where an announcement number, which only matches records between objects, is never compared"
)

area_of() {
  case $1 in
    src/*) echo module ;;
    host/*) echo host ;;
    tools/*) echo tool ;;
    *) echo other ;;
  esac
}

log_of() { echo "$logs/$(echo "$1" | tr '/' '_').log"; }

# The reason a miss is equivalent, or nothing.
# The change itself may hold a "|" (|| -> &&): an entry is matched by the
# change and the "|" after it, not split at its first "|".
equivalent_reason() {
  local change=$1 entry
  for entry in "${equivalents[@]}"; do
    if [[ $entry == "$change|"* ]]; then
      echo "${entry#"$change|"}"
      return
    fi
  done
}

[ ${#files[@]} -gt 0 ] || mapfile -t files < <(sample)
mkdir -p "$logs"

if [ $table_only -eq 0 ]; then
  [ -n "$plant" ] || { echo "plant-sample: the fault planter is not found; set PLANT" >&2; exit 1; }
  [ -d "$build" ] || { echo "plant-sample: no build in $build" >&2; exit 1; }
  for file in "${files[@]}"; do
    echo "plant-sample: $file" >&2
    # A hang counts as caught. The slowest test takes about ten seconds, so
    # a test past a minute is hung; the planter's limit bounds the round.
    "$plant" --build "$build" --jobs "$jobs" --count 8 --seed 1 --timeout 300 "$file" -- \
      ctest --test-dir "$build" -j "$jobs" --timeout 60 > "$(log_of "$file")" 2>&1 || true
  done
fi

declare -A caught=() built=()
misses=()
printf '| file | caught / planted faults that built |\n|---|---|\n'
for file in "${files[@]}"; do
  log=$(log_of "$file")
  if [ ! -f "$log" ]; then
    printf '| `%s` | not run |\n' "$file"
    continue
  fi
  file_caught=$(grep -Ec '^\s*caught\s' "$log" || true)
  file_missed=$(grep -Ec '^\s*MISSED\s' "$log" || true)
  area=$(area_of "$file")
  caught[$area]=$((${caught[$area]:-0} + file_caught))
  built[$area]=$((${built[$area]:-0} + file_caught + file_missed))
  printf '| `%s` | %d / %d |\n' "$file" "$file_caught" $((file_caught + file_missed))
  while IFS= read -r line; do
    change=$(echo "$line" | sed -E 's/^\s*MISSED\s+//')
    reason=$(equivalent_reason "$change")
    # A listed miss that a test can see in another build says so itself.
    case $reason in
      "") misses+=("$change") ;;
      "not equivalent"*) misses+=("$change — $reason") ;;
      *) misses+=("$change — equivalent: $reason") ;;
    esac
  done < <(grep -E '^\s*MISSED\s' "$log" || true)
done

echo
for area in module host tool; do
  [ -n "${built[$area]:-}" ] || continue
  printf '%s: %d / %d caught (%d %%)\n' "$area" "${caught[$area]}" "${built[$area]}" \
    $((100 * ${caught[$area]} / (${built[$area]} > 0 ? ${built[$area]} : 1)))
done
if [ ${#misses[@]} -gt 0 ]; then
  echo
  echo "missed:"
  printf '  %s\n' "${misses[@]}"
fi
