#!/usr/bin/env bash
# Fails when a file includes one from a floor above its own, or when module,
# contract and host reach across the line between them. Each part of the tree
# has its own map below: a file may include one on its own floor (the same
# room, in the host) or lower. An include the script cannot place is a
# failure too, so a new folder has to be given its floor here before it is
# used. The contract includes only itself; the module never includes from
# host/ and the host never from src/.
#
# The module's floors, from the ground up:
#
#   0  include/vandrel/                      the contract
#   1  src/hostcalls/, src/platform/         typed helpers over the host tables; OS calls
#   2  src/instance/                         the scripting object's state, result conventions
#   3  src/japanese/
#   4  src/urlform/
#   5  src/netops/
#   6  src/browser/
#   7  src/script/ (life cycle, dispatcher)
#   8  src/frame/                            exports, class table, interface objects
#
# The reference host's rooms, each a folder under host/ with its public
# headers under host/include/vandrel_host/ of the same name:
#
#   0  core/                 objects and their gate, probe, memory, values, module loader
#   1  streams/              stream services, URL resolver, preferences, BrowserHost
#   2  real/, doubles/       what a real host needs besides a network; test doubles
#   3  curl/, web/           the network backends and the hosts on them
#
# Rooms on one floor do not include each other, and no room but doubles/
# includes a double: tests and tools use them, a real host (real/, curl/,
# web/) never does. The contract lies below every room.
#
# Usage: scripts/check-floors.sh [ROOT]   (ROOT defaults to the repository)
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"

# The floor of a path relative to the repository; empty when it has none.
floor_of() {
  case $1 in
    include/vandrel/*) echo 0 ;;
    src/hostcalls/* | src/platform/*) echo 1 ;;
    src/instance/*) echo 2 ;;
    src/japanese/*) echo 3 ;;
    src/urlform/*) echo 4 ;;
    src/netops/*) echo 5 ;;
    src/browser/*) echo 6 ;;
    src/script/*) echo 7 ;;
    src/frame/*) echo 8 ;;
  esac
}

# Where a quoted include of a module or contract file points: beside the
# including file, under src/, or under include/.
resolve() {
  local including=$1 name=$2 candidate
  for candidate in "$(dirname "$including")/$name" "src/$name" "include/$name"; do
    if [ -f "$candidate" ]; then
      realpath --relative-to=. "$candidate"
      return 0
    fi
  done
  return 0
}

failures=0
fail() {
  echo "floors: $1" >&2
  failures=$((failures + 1))
}

# Every #include of a file, one a line: the form (" or <) and the name.
includes_of() {
  sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">].*/\1 \2/p' "$1"
}

check_module_file() {
  local file=$1 own form name target theirs
  own=$(floor_of "$file")
  while read -r form name; do
    case $name in
      vandrel_host/*) fail "$file includes the host's $name"; continue ;;
    esac
    target=$(resolve "$file" "$name")
    if [ -z "$target" ]; then
      # Angled names that are not ours belong to the system and the compiler.
      if [ "$form" = '"' ]; then
        fail "$file includes \"$name\", which is neither in src/ nor in include/"
      fi
      continue
    fi
    theirs=$(floor_of "$target")
    if [ -z "$theirs" ]; then
      fail "$file includes $target, which has no floor"
    elif [ "$theirs" -gt "$own" ]; then
      fail "$file (floor $own) includes $target (floor $theirs)"
    fi
  done < <(includes_of "$file")
}

# The host's room of a path relative to the repository, as "FLOOR ROOM";
# empty when it has none.
room_of() {
  local path=${1#host/include/vandrel_host/}
  path=${path#host/}
  case $path in
    core/*) echo "0 core" ;;
    streams/*) echo "1 streams" ;;
    real/*) echo "2 real" ;;
    doubles/*) echo "2 doubles" ;;
    curl/*) echo "3 curl" ;;
    web/*) echo "3 web" ;;
  esac
}

# Where a host file's include points: the host's public headers, or beside
# the including file.
resolve_host() {
  local including=$1 name=$2 candidate
  for candidate in "host/include/$name" "$(dirname "$including")/$name"; do
    if [ -f "$candidate" ]; then
      realpath --relative-to=. "$candidate"
      return 0
    fi
  done
  return 0
}

check_host_file() {
  local file=$1 form name target own theirs
  own=$(room_of "$file")
  while read -r form name; do
    case $name in
      vandrel/*) continue ;;
    esac
    if [ -f "src/$name" ]; then
      fail "$file includes the module's $name"
      continue
    fi
    target=$(resolve_host "$file" "$name")
    if [ -z "$target" ]; then
      if [ "$form" = '"' ] || [[ $name == vandrel_host/* ]]; then
        fail "$file includes \"$name\", which is neither beside it nor under host/include/"
      fi
      continue
    fi
    theirs=$(room_of "$target")
    if [ -z "$theirs" ]; then
      fail "$file includes $target, which has no room"
    elif [ "${theirs#* }" = "${own#* }" ]; then
      continue
    elif [ "${theirs#* }" = doubles ]; then
      fail "$file (room ${own#* }/) includes the test double $target"
    elif [ "${theirs%% *}" -ge "${own%% *}" ]; then
      fail "$file (room ${own#* }/, floor ${own%% *}) includes $target (room ${theirs#* }/, floor ${theirs%% *})"
    fi
  done < <(includes_of "$file")
}

while IFS= read -r file; do
  if [ -z "$(floor_of "$file")" ]; then
    fail "$file has no floor"
    continue
  fi
  check_module_file "$file"
done < <(find include/vandrel src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

while IFS= read -r file; do
  if [ -z "$(room_of "$file")" ]; then
    fail "$file has no room"
    continue
  fi
  check_host_file "$file"
done < <(find host -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

# The rest of the tree, by folder:
#
#   kit       tests/support/loopback/   the loopback servers; includes only itself
#   support   tests/support/            what the suites share, above the kit
#   suite     tests/, tests/DIR/        the suites; a folder of tests/ holds
#                                       pieces of the suites above it
#   bench     bench/
#   tool      tools/NAME/               each tool on its own
#   fuzz      fuzz/
#
# Every part above the kit uses the module, the host and the contract. The
# suites also use support and the kit; bench and the tools the kit alone,
# never bench/'s sources nor another tool's; fuzz neither.
#
# The part of a path relative to the repository, in $part; empty when it
# has none. (No subshells: the tree has thousands of includes.)
part_of() {
  local path=$1 rest
  case $path in
    include/vandrel/*) part=contract ;;
    src/*) part=module ;;
    host/*) part=host ;;
    tests/support/loopback/*) part=kit ;;
    tests/support/*) part=support ;;
    tests/*) part="suite:${path%/*}" ;;
    bench/*) part=bench ;;
    tools/*/*) rest=${path#tools/}; part="tool:tools/${rest%%/*}" ;;
    fuzz/*) part=fuzz ;;
    *) part= ;;
  esac
}

# Whether a file of one part may include one of another.
may_include() {
  local own=$1 theirs=$2
  [ "$own" = "$theirs" ] && return 0
  [ "$own" = kit ] && return 1
  case $theirs in
    contract | module | host) return 0 ;;
    kit) [ "$own" != fuzz ] ;;
    support) [[ $own == suite:* ]] ;;
    suite:*) [[ $own == suite:* && ${theirs#suite:} == "${own#suite:}"/* ]] ;;
    *) return 1 ;;
  esac
}

# Where an include of the tree points, in $target: beside the including
# file, or under one of the folders the builds put on the include path;
# empty when it is none of the tree's files.
resolve_tree() {
  local including=$1 name=$2 candidate
  target=
  for candidate in "${including%/*}/$name" "tests/$name" "tests/support/$name" "src/$name" \
    "include/$name" "host/include/$name"; do
    if [ -f "$candidate" ]; then
      case $candidate in
        *..*) target=$(realpath --relative-to=. "$candidate") ;;
        *) target=$candidate ;;
      esac
      return 0
    fi
  done
}

check_tree_file() {
  local file=$1 own form name theirs
  part_of "$file"
  own=$part
  while read -r form name; do
    resolve_tree "$file" "$name"
    if [ -z "$target" ]; then
      if [ "$form" = '"' ] || [[ $name == vandrel/* || $name == vandrel_host/* ]]; then
        fail "$file includes \"$name\", which is none of the tree's files"
      fi
      continue
    fi
    part_of "$target"
    theirs=$part
    if [ -z "$theirs" ]; then
      fail "$file includes $target, which has no part"
    elif ! may_include "$own" "$theirs"; then
      fail "$file (${own/:/ }) includes $target (${theirs/:/ })"
    fi
  done < <(includes_of "$file")
}

while IFS= read -r file; do
  part_of "$file"
  if [ -z "$part" ]; then
    fail "$file has no part"
    continue
  fi
  check_tree_file "$file"
done < <(find tests bench tools fuzz -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort)

if [ $failures -gt 0 ]; then
  echo "floors: $failures upward or stray include(s)" >&2
  exit 1
fi
echo "floors: every include of the module and the host stays on its floor or below, and the tree's parts keep their arrows"
