#!/usr/bin/env bash
# Installs what building and testing need on Debian 12. Run as root.
# Each step says in one line what it installs and then "done": the package
# tools' own output (hundreds of lines) goes into a log file, which is kept
# and named only when a step fails.
set -euo pipefail
log=$(mktemp "${TMPDIR:-/tmp}/doz-install-deps.XXXXXX.log")
# quietly DESCRIPTION COMMAND...: one line for the step, its output in the log.
quietly() {
  local description=$1
  shift
  printf '%s ... ' "$description"
  if "$@" >>"$log" 2>&1; then
    echo done
  else
    echo failed
    echo "the full log is in $log; its end:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}
packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-pyftpdlib vsftpd libpam-pwdfile nginx-light curl
  xvfb xdotool xchm fp-utils imagemagick
  dpkg-dev file
  doxygen man-db
  libgtk-3-dev libx11-dev
  libssl-dev openssl python3-openssl libsodium23 libcap2
  clang-14 libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  quietly "updating the package lists" apt-get update -q
  quietly "installing: ${missing[*]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "packages: all ${#packages[@]} installed already"
fi
# pure-ftpd conflicts with vsftpd as a package (both provide ftp-server), so
# the TLS tests get its program unpacked beside the system, never installed.
pure_dir=/usr/local/lib/doz-ariv32-tests/pure-ftpd
unpack_pure_ftpd() {
  local scratch
  scratch=$(mktemp -d)
  (cd "$scratch" && apt-get download pure-ftpd) || { apt-get update -q && (cd "$scratch" && apt-get download pure-ftpd); }
  mkdir -p "$pure_dir"
  dpkg -x "$scratch"/pure-ftpd_*.deb "$pure_dir"
  rm -rf "$scratch"
}
if [ ! -x "$pure_dir/usr/sbin/pure-ftpd" ]; then
  quietly "unpacking pure-ftpd into $pure_dir (for the TLS tests, not installed)" unpack_pure_ftpd
fi
# The distribution's services are not used: the tests start their own on
# loopback. Only the services' own instances are stopped (by their pid files),
# never servers that a test run started.
for svc in vsftpd nginx; do
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
    systemctl disable --now "$svc" >/dev/null 2>&1 || true
  elif [ -x "/etc/init.d/$svc" ]; then
    "/etc/init.d/$svc" stop >/dev/null 2>&1 || true
  fi
done
rm -f "$log"
