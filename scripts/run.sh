#!/usr/bin/env bash
# Set-up, build, and the main job: the example host against the library.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; else sudo scripts/install-deps.sh; fi
scripts/build.sh build
./build/examples/example_host "$@"
