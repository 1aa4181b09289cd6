#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang (address and undefined-behaviour
# sanitizers, float-cast overflow included) into build-fuzz/, and runs each for SECONDS
# (default 60), all at once. Each keeps its corpus in build-fuzz/corpus/<target>, seeded
# from levels/ and fuzz/seeds/; a crash is written to build-fuzz/crashes/<target>/ and the
# script exits 1. Prints the executions each target ran.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_level_file fuzz_packed_array fuzz_input_script fuzz_gltf fuzz_movie_recording)
dir="$top/build-fuzz"
jobs="$(nproc 2>/dev/null || echo 2)"

CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DTINKERFALL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"

# Read-only seeds of each target, beside its own growing corpus.
seeds() {
  case "$1" in
    fuzz_level_file) for f in "$top"/levels/*/scene.json; do echo "$f"; done ;;
    fuzz_input_script) echo "$top/fuzz/seeds/input_script"; ls "$top"/tests/play/*.input ;;
    fuzz_packed_array) echo "$top/fuzz/seeds/packed_array" ;;
    fuzz_gltf) echo "$top/fuzz/seeds/gltf" ;;
    fuzz_movie_recording) echo "$top/fuzz/seeds/movie_recording" ;;
  esac
}

# The longest input each takes: scripts and packed arrays are short texts, so short inputs
# keep those two fast.
maxLen() {
  case "$1" in
    fuzz_input_script | fuzz_packed_array | fuzz_movie_recording) echo 4096 ;;
    *) echo 65536 ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  name="${t#fuzz_}"
  corpus="$dir/corpus/$t"
  crashes="$dir/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  # Single files cannot be given as corpus folders: copy them in.
  seedDirs=()
  while read -r s; do
    if [ -d "$s" ]; then seedDirs+=("$s"); else cp -f "$s" "$corpus/seed-$(basename "$(dirname "$s")")-$(basename "$s")"; fi
  done < <(seeds "$t")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(maxLen "$t")" \
    -dict="$top/fuzz/$name.dict" -artifact_prefix="$crashes/" -print_final_stats=1 \
    "$corpus" "${seedDirs[@]}" >"$dir/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then result=clean; else result="FAILED (see $dir/$t.log)"; status=1; fi
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/$t.log" | grep -o '[0-9]*$' || echo '?')"
  echo "fuzz: $t: $runs executions in ${seconds} s, $result"
done
exit "$status"
