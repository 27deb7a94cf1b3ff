#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and runs each of them for a bounded time, all
# at once, on a scratch copy of its seed corpus. Fails when a target stops on an input; the input
# is kept and belongs in tests/data/fuzz/<target>/ once the fault is mended.
# Usage: tools/fuzz.sh [seconds per target, default 30] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
bash tools/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DSPINDLE_FUZZ=ON -DSPINDLE_TESTS=OFF \
  -DSPINDLE_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in tests/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"

# Memory-backed scratch where there is one: the profile writer flushes every file to disk.
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/spindle-fuzz-run-XXXXXX")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/found"
  cp tests/fuzz/corpus/"$t"/* "$work/$t/corpus/"
  # Each target writes its scratch files in its own folder; leaks count as findings.
  (cd "$work/$t" && TMPDIR="$work/$t" ASAN_OPTIONS=detect_leaks=1 \
     UBSAN_OPTIONS=print_stacktrace=1 \
     "$OLDPWD/build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/$t/found/" -print_final_stats=1 corpus >"$work/$t/log" 2>&1) &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$work/$t/log" | tail -1 || true)
  printf '%-16s %12s executions  %s\n' "$t" "${runs:-?}" "${cov:-}"
  if ls "$work/$t/found/"* >/dev/null 2>&1; then
    failed=1
    echo "  found: $(ls "$work/$t/found/")  (log: $work/$t/log)"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found inputs; they are kept in $work" >&2
  exit 1
fi
rm -rf "$work"
