#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game on the bundled demo level.
# Extra arguments go to the game (see build/tinkerfall --help). Without a display and
# without arguments the game takes the level apart by itself and prints its report.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$top"
if [[ $# -eq 0 && -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$top/build/tinkerfall" --no-draw --autoplay
fi
exec "$top/build/tinkerfall" "$@"
