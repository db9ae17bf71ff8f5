#!/usr/bin/env bash
# Installs what building and testing need on Debian 12. Run as root.
set -euo pipefail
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
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# pure-ftpd conflicts with vsftpd as a package (both provide ftp-server), so
# the TLS tests get its program unpacked beside the system, never installed.
pure_dir=/usr/local/lib/doz-ariv32-tests/pure-ftpd
if [ ! -x "$pure_dir/usr/sbin/pure-ftpd" ]; then
  scratch=$(mktemp -d)
  (cd "$scratch" && apt-get download pure-ftpd >/dev/null 2>&1) || { apt-get update -qq && (cd "$scratch" && apt-get download pure-ftpd >/dev/null); }
  mkdir -p "$pure_dir"
  dpkg -x "$scratch"/pure-ftpd_*.deb "$pure_dir"
  rm -rf "$scratch"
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
