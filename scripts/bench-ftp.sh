#!/usr/bin/env bash
# Builds and runs the FTP transfer benchmark: scripts/bench-ftp.sh [MiB] [rounds]
# Needs root (it runs vsftpd) and curl.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BENCH_BUILD_DIR:-build}
cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/$dir" -j"$(nproc)" --target bench_ftp_transfer
"$top/$dir/bench/bench_ftp_transfer" "$@"
