#!/usr/bin/env bash
# The main job lives in scripts/demo.sh; this name stays for those who know it.
exec "$(dirname "$0")/demo.sh" "$@"
