#!/usr/bin/env bash
# Configures and builds into build/ (or, with --sanitize, into build-sanitize/).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$top/build"
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  dir="$top/build-sanitize"
  flags=(-DTINKERFALL_SANITIZE=ON -DTINKERFALL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" --parallel "$jobs"
