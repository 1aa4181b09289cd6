#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: once as built
# for play, once with AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz
# target for a few seconds (scripts/fuzz.sh runs them for longer).
# --no-sanitize skips the second and third stages.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=1
[ "${1:-}" = "--no-sanitize" ] && sanitize=0
jobs="$(nproc 2>/dev/null || echo 2)"

"$top/scripts/install-deps.sh"

echo "== stage 1: tests"
"$top/scripts/build.sh"
ctest --test-dir "$top/build" --output-on-failure --parallel "$jobs"

if [ "$sanitize" -eq 1 ]; then
  echo "== stage 2: tests under address and undefined-behaviour sanitizers"
  # A test that fails here runs once more: the leak checker's own tracer can crash at the
  # exit of a process that drew with the software renderer (its threads are still going),
  # after every test in it has passed. A fault that repeats fails both runs.
  "$top/scripts/build.sh" --sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
    ctest --test-dir "$top/build-sanitize" --output-on-failure --parallel "$jobs" \
      --repeat until-pass:2
fi

if [ "$sanitize" -eq 1 ]; then
  echo "== stage 3: a short run of each fuzz target"
  "$top/scripts/fuzz.sh" 5
fi
