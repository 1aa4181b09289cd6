#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game on the bundled demo level.
# Extra arguments go to the game (see build/tinkerfall --help).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$top"
exec "$top/build/tinkerfall" "$@"
