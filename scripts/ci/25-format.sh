#!/usr/bin/env bash
# Every C and C++ file git tracks is as clang-format writes it with the
# project's .clang-format, so a reformat never hides in a change of behaviour.
set -euo pipefail
cd "${VANDREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
git ls-files -z '*.c' '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror
echo "format: every C and C++ file is as clang-format writes it"
