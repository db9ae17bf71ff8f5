#!/usr/bin/env bash
# The full soak run: scripts/soak.sh [soak options...]
# 10,000 mixed commands through one session against vsftpd (needs root),
# with a host timer, server drops, and every answer checked against the
# server's disk; resident memory and descriptors must stay flat. Options go
# to the program (--commands N, --seed S, --drop-ms MIN:MAX, --retries N, ...).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${SOAK_BUILD_DIR:-build}
cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/$dir" -j"$(nproc)" --target soak
exec "$top/$dir/tests/soak" --commands 10000 "$@"
