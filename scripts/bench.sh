#!/usr/bin/env bash
# Builds and runs one benchmark: scripts/bench.sh NAME [arguments...]
#   ftp_transfer [MiB] [rounds]    1 GiB-class transfers beside curl (needs root for vsftpd, and curl)
#   session_transfer [MiB] [rounds] the session's download, upload and copies beside curl (vsftpd when root, else pyftpdlib)
#   listing [entries] [rounds]     a large listing beside curl (vsftpd too when root)
#   runner_wait [delay s] [rounds] processor time and message latency during a command's wait
#   http_download [MiB] [rounds]   HTTPDownloadFile from nginx beside curl, chunks and peak memory
#   tls_download [MiB] [rounds]    FTPDownloadFile over TLS beside curl --ssl-reqd (vsftpd: needs root)
set -euo pipefail
name=${1:?usage: scripts/bench.sh NAME [arguments...]}
shift
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BENCH_BUILD_DIR:-build}
cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/$dir" -j"$(nproc)" --target "bench_$name"
"$top/$dir/bench/bench_$name" "$@"
