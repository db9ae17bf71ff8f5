#!/usr/bin/env bash
# Builds the session, internet and platform tests with ThreadSanitizer in a
# build folder of their own and runs the ones where threads meet: the
# command runner and its waits, keep-alive, connecting and losing the
# connection, releasing a session while it waits, the message queue and
# threads, and several sessions on several threads against one server.
#   scripts/tsan.sh [BUILD DIR, default build-tsan]
# Fails on the first data race, lock-order inversion or failed test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-tsan}

cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOZ_TSAN=ON -DDOZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target test_session test_inet test_platform -j"$(nproc)" >/dev/null

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
run() {
  local binary=$1 filter=$2
  echo "== $binary: $filter"
  "$dir/tests/$binary" --gtest_filter="$filter" --gtest_brief=1
}
run test_platform 'MessageQueue*:Threads*:Events*:MsgWait*'
run test_inet 'FtpConnectTest*:FtpConnectionLossTest*:HttpConnecting*:FtpTlsServer*'
run test_session 'RunnerWaits*:RunnerRepeats*:Connecting*:ConnectionLossTest*:ReleaseDuringWait*:SessionLifecycle*:PumpMessagesTest*:SharedFinds*:StatusCallback*:DroppedTransferTest*:ConcurrentSessions*'
echo "ThreadSanitizer: no race found"
