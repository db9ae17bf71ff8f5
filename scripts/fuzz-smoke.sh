#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 in a build folder of their own and runs
# each for a short time on its seed corpus (fuzz/corpus/NAME):
#   scripts/fuzz-smoke.sh [SECONDS per target, default 15] [NAME...]
# Fails when a target finds a crash, a leak, a hang, undefined behaviour or a
# broken property; the input that did it is kept in BUILD/fuzz-artifacts/.
# The build folder is build-fuzz unless DOZ_FUZZ_BUILD_DIR names another.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
shift || true
dir=${DOZ_FUZZ_BUILD_DIR:-$top/build-fuzz}

CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOZ_FUZZ=ON \
  -DDOZ_BUILD_TESTS=OFF -DDOZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target doz_fuzz -j"$(nproc)" >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for corpus in "$top"/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
fi

status=0
mkdir -p "$dir/fuzz-artifacts"
for name in "${targets[@]}"; do
  # New inputs go to a scratch folder; the corpus in the tree is only read.
  work="$dir/fuzz-work/$name"
  rm -rf "$work"
  mkdir -p "$work"
  log="$dir/fuzz-work/$name.log"
  if "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$dir/fuzz-artifacts/$name-" "$work" "$top/fuzz/corpus/$name" \
      >"$log" 2>&1; then
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    echo "fuzz_$name: ${done_line:-no summary}"
  else
    echo "fuzz_$name: FAILED (log $log)"
    grep -E -A30 'ERROR|property failed|runtime error|deadly signal' "$log" | head -60 || tail -40 "$log"
    status=1
  fi
done
exit $status
