# Sourced by the fuzz steps of CI: makes sure clang with its libFuzzer and
# sanitizer runtimes is installed, then builds the named fuzz targets with
# clang in the build folder given first, from the caller's $root with $jobs
# jobs.
#   build_fuzz_targets BUILD_DIR TARGET...
build_fuzz_targets() {
  local build=$1
  shift
  local missing=() package
  for package in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "^install ok installed$" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "fuzz: missing ${missing[*]}; run: sudo apt-get -o DPkg::Lock::Timeout=120 install ${missing[*]}" >&2
      exit 1
    fi
    echo "fuzz: installing ${missing[*]}"
    apt-get -o DPkg::Lock::Timeout=120 update -q
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 install -y -q "${missing[@]}"
  fi
  cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVANDREL_FUZZ=ON -DVANDREL_TESTS=OFF -DVANDREL_BENCHMARKS=OFF -DVANDREL_WERROR=ON >/dev/null
  cmake --build "$build" --target "$@" -j"$jobs"
}
