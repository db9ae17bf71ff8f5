#!/usr/bin/env bash
# Builds and runs the listing benchmark: scripts/bench-listing.sh [entries] [rounds]
# Needs curl; runs vsftpd too when root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BENCH_BUILD_DIR:-build}
cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/$dir" -j"$(nproc)" --target bench_listing
"$top/$dir/bench/bench_listing" "$@"
