#!/usr/bin/env bash
# No file of the module includes one from a floor above its own, and no file
# of the host one from a room beside or above its own, so no two files need
# each other; module and host stay on their sides of the contract.
set -euo pipefail
"${VANDREL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}/scripts/check-floors.sh"
