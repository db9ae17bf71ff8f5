#!/usr/bin/env bash
# Set-up, build and the whole test suite, twice: a plain build and one under
# AddressSanitizer and UndefinedBehaviorSanitizer. The plain build's suite
# also runs every fuzz target briefly (fuzz_smoke: clang, in build-fuzz/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; else sudo scripts/install-deps.sh; fi

scripts/build.sh build
scripts/build.sh build-asan -DDOZ_SANITIZE=ON -DDOZ_BUILD_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Most tests wait on servers and time-outs rather than compute: several run
# side by side, even on two cores.
jobs=$(nproc)
((jobs < 4)) && jobs=4
status=0
(cd build && ctest --output-on-failure --timeout 900 -j"$jobs") || status=1
(cd build-asan && ctest --output-on-failure --timeout 900 -j"$jobs") || status=1
exit $status
