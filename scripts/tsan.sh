#!/usr/bin/env bash
# Builds the platform, internet and session tests with ThreadSanitizer in a
# build folder of their own and runs all of them (the command runner and its
# waits, keep-alive, connecting and losing connections, releases during a
# wait, the message queue and threads, several sessions on several threads
# against one server among them), side by side in their shards.
#   scripts/tsan.sh [BUILD DIR, default build-tsan]
# Fails on a data race, a lock-order inversion or a failed test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-tsan}

cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOZ_TSAN=ON -DDOZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target test_platform test_inet test_session -j"$(nproc)" >/dev/null

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
jobs=$(nproc)
((jobs < 4)) && jobs=4
cd "$dir"
ctest --output-on-failure --timeout 1200 -j"$jobs" -R '^(test_platform|test_inet_[0-9]+|test_session_[0-9]+)$'
echo "ThreadSanitizer: no race found"
