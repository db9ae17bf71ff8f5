#!/usr/bin/env bash
# Builds and runs one benchmark: scripts/bench.sh NAME [arguments...]
#   ftp_transfer [MiB] [rounds]    1 GiB-class transfers beside curl (needs root for vsftpd, and curl)
#   session_transfer [MiB] [rounds] the session's download, upload and copies beside curl (vsftpd when root, else pyftpdlib)
#   listing [entries] [rounds]     a large listing beside curl (vsftpd too when root)
#   runner_wait [delay s] [rounds] processor time and message latency during a command's wait
#   http_download [MiB] [rounds]   HTTPDownloadFile from nginx beside curl, chunks and peak memory
#   tls_download [MiB] [rounds]    FTPDownloadFile over TLS beside curl --ssl-reqd (vsftpd: needs root)
#   latency [rtt ms] [rounds] [plain|tls|both]
#                                  each operation through a relay adding a round trip, beside lftp and curl
#                                  (vsftpd when root, else pyftpdlib and clear text only; needs lftp, installed when missing)
set -euo pipefail
name=${1:?usage: scripts/bench.sh NAME [arguments...]}
shift
if [ "$name" = latency ] && ! command -v lftp >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    apt-get install -y lftp >/dev/null
  else
    echo "lftp is missing: apt-get install lftp" >&2
  fi
fi
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BENCH_BUILD_DIR:-build}
cmake -S "$top" -B "$top/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/$dir" -j"$(nproc)" --target "bench_$name"
# From its own folder: a build through a compiler cache may name the test
# fixtures relative to it.
cd "$top/$dir/bench"
"./bench_$name" "$@"
