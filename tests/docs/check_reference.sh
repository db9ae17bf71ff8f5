#!/usr/bin/env bash
# The reference builds from the public headers without a single warning (an
# undocumented public name, a parameter without its \param, a broken
# reference), and its manual pages open with man: check_reference.sh DOXYGEN
# DOXYFILE. Doxygen runs on the configured Doxyfile into a folder of its own,
# so the build's pages stay as they are.
set -euo pipefail
doxygen=$1
doxyfile=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The build's Doxyfile with the output moved; every warning goes to a log.
if ! { cat "$doxyfile"; echo "OUTPUT_DIRECTORY = $out"; echo "WARN_LOGFILE = $out/warnings.log"; } |
    "$doxygen" - >"$out/doxygen.out" 2>&1; then
  echo "doxygen failed:" >&2
  cat "$out/warnings.log" "$out/doxygen.out" >&2
  exit 1
fi
if [ -s "$out/warnings.log" ]; then
  echo "doxygen warned:" >&2
  cat "$out/warnings.log" >&2
  exit 1
fi

fail=0
# page: the page a name is on; then what its text must hold.
expect() {
  local page=$1; shift
  local file=$out/man/man3/$page.3
  local text
  if ! text=$(cd "$out/man" && MANWIDTH=100 man -l "$file" 2>&1); then
    echo "man -l $page.3 failed: $text" >&2
    fail=1
    return
  fi
  for wanted in "$@"; do
    if ! grep -qF -- "$wanted" <<<"$text"; then
      echo "$page.3 lacks: $wanted" >&2
      fail=1
    fi
  done
}
expect TQVIPIFInt "FTPCpyFile" "TQVIP::FTPCpyFile from '%s' to '%s' failed!" "at most 10 attempts"
# A member's own name opens its class's page (MAN_LINKS).
expect FTPFileSize "MLST where FEAT offers it, else SIZE" "low 32 bits"
expect doz_ariv32.h "CreateQVIPIFInstance" "GetConnectionSecurity" "DoHtmlHelp"
expect doz_ariv32_platform.h "MsgWaitForMultipleObjects" "DozSetMessageBoxSink"
expect CFileException "OsErrorToException"
[ -f "$out/html/index.html" ] || { echo "no HTML reference" >&2; fail=1; }
exit "$fail"
