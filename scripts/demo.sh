#!/usr/bin/env bash
# The main job on a fresh Debian 12: install what is needed, build, then a
# short scripted session with ariv against a throw-away FTP server
# (pyftpdlib) and web server (nginx) on loopback. The servers are stopped and
# their files removed at the end, however the script ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# Colours only on a terminal.
if [ -t 1 ]; then bold=$'\033[1m' cyan=$'\033[36m' dim=$'\033[2m' red=$'\033[31m' plain=$'\033[0m'
else bold="" cyan="" dim="" red="" plain=""; fi
heading() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }

heading "Setting up (Debian packages) and building"
if [ "$(id -u)" = 0 ]; then scripts/install-deps.sh; else sudo scripts/install-deps.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target ariv >/dev/null
ariv_bin=$top/build/tools/ariv
echo "built $ariv_bin"

# ---- The servers: the test fixtures, on loopback ----
work=$(mktemp -d "${TMPDIR:-/tmp}/ariv-demo.XXXXXX")
chmod 755 "$work"
server_pids=()
stop_servers() {
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${server_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  cd "$top"
  rm -rf "$work"
}
trap stop_servers EXIT

wait_for_port() {  # PORT_FILE PID NAME
  for _ in $(seq 200); do
    [ -s "$1" ] && { cat "$1"; return; }
    kill -0 "$2" 2>/dev/null || { echo "$3 did not start" >&2; exit 1; }
    sleep 0.1
  done
  echo "$3 did not start in time" >&2
  exit 1
}

mkdir -p "$work/ftp-root" "$work/web" "$work/nginx" "$work/local"
echo "Welcome to the demo server." >"$work/ftp-root/welcome.txt"
echo "hello from the web server" >"$work/web/hello.txt"
head -c 600000 /dev/urandom >"$work/ftp-root/paced.bin"
head -c 5000000 /dev/urandom >"$work/web/large.bin"

user=demo
password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
/usr/bin/python3 tests/fixtures/pyftpdlib_server.py --root "$work/ftp-root" --user "$user" \
  --password "$password" --port-file "$work/ftp-port" --lifetime 900 2>"$work/ftp.log" &
server_pids+=($!)
ftp_port=$(wait_for_port "$work/ftp-port" "$!" "the FTP server")
/usr/bin/python3 tests/fixtures/nginx_server.py "$work/web" "$work/nginx" "$work/http-port" 2>"$work/nginx.log" &
server_pids+=($!)
http_port=$(wait_for_port "$work/http-port" "$!" "the web server")

ftp=ftp://$user@127.0.0.1:$ftp_port
http=http://127.0.0.1:$http_port
heading "Servers on loopback"
echo "FTP:  $ftp  (pyftpdlib; the password is in ARIV_PASSWORD, never on a command line)"
echo "HTTP: $http  (nginx)"
export ARIV_PASSWORD=$password
# Local files of the session live here, so they are named shortly.
cd "$work/local"

# ---- The session ----
steps=0
unexpected=0
# step [--in TEXT] [--out FILE] EXPECTED_EXIT DESCRIPTION ariv-arguments...
# shows the command, runs it (with TEXT on standard input, standard output
# into FILE), and checks its exit status.
step() {
  local input="" output=""
  while :; do
    case $1 in
      --in) input=$2; shift 2 ;;
      --out) output=$2; shift 2 ;;
      *) break ;;
    esac
  done
  local expected=$1 description=$2
  shift 2
  steps=$((steps + 1))
  local shown="ariv" word
  for word in "$@"; do
    # Words the shell would split or expand are shown quoted, as typed.
    case $word in
      *[[:space:]\;\*\?\'\"\$\|\&\<\>\(\)]*) shown+=" '${word//\'/\'\\\'\'}'" ;;
      *) shown+=" $word" ;;
    esac
  done
  [ -n "$input" ] && shown="echo '$input' | $shown"
  [ -n "$output" ] && shown="$shown > $(basename "$output")"
  printf '\n%s# %s%s\n$ %s\n' "$cyan" "$description" "$plain" "$shown"
  local status=0
  if [ -n "$input" ]; then
    "$ariv_bin" "$@" <<<"$input" || status=$?
  elif [ -n "$output" ]; then
    "$ariv_bin" "$@" >"$output" </dev/null || status=$?
  else
    "$ariv_bin" "$@" </dev/null || status=$?
  fi
  if [ "$status" = "$expected" ]; then
    printf '%s(exit %d)%s\n' "$dim" "$status" "$plain"
  else
    printf '%s(exit %d, expected %d)%s\n' "$red" "$status" "$expected" "$plain"
    unexpected=$((unexpected + 1))
  fi
}

heading "ariv"
step 0 "the version" --version

heading "Folders"
step 0 "list the server's root: type, size, time, name" "$ftp" ls /
step 0 "create a folder with its missing parents" "$ftp" mkdir /reports/2024
step 0 "is it a folder?" "$ftp" isdir /reports/2024
step 0 "a fresh numbered folder" "$ftp" mkdir-new /reports draft
step 0 "the same base name again: the next free name" "$ftp" mkdir-new /reports draft

heading "Files"
printf 'quarter,revenue\nQ1,120\nQ2,135\n' >summary.csv
step 0 "upload a local file" "$ftp" put summary.csv /reports/2024/summary.csv
step 0 "does it exist?" "$ftp" exists /reports/2024/summary.csv
step 0 "its size in bytes" "$ftp" size /reports/2024/summary.csv
step 0 "read it into memory and print it" "$ftp" cat /reports/2024/summary.csv
step --in "first note" 0 "write standard input to a remote file" "$ftp" write /notes.txt
step --in "second note" 0 "append standard input" "$ftp" write /notes.txt --append
step 0 "both notes" "$ftp" cat /notes.txt
step 0 "copy on the server" "$ftp" cp /reports/2024/summary.csv /reports/copy.csv
step 0 "copy from the server to this machine (local: names a local file)" "$ftp" cp /reports/copy.csv local:copy.csv
step 0 "download" "$ftp" get /reports/2024/summary.csv downloaded.csv
cmp summary.csv downloaded.csv && cmp summary.csv copy.csv && echo "(the download and the copy match the uploaded file)"
step 1 "a download never overwrites a local file" "$ftp" get /reports/2024/summary.csv downloaded.csv
step 0 "rename" "$ftp" rename /reports/copy.csv /reports/renamed.csv
step 0 "move into another folder" "$ftp" mv /reports/renamed.csv "/reports/draft/moved.csv"
step 0 "count a folder's files and folders" "$ftp" count /reports
step 0 "list it" "$ftp" ls /reports

heading "A longer transfer"
if [ -t 2 ]; then
  echo "(cat moves about 200 KB per second: watch its progress bar)"
else
  echo "(standard error is no terminal here, so no progress bar is drawn)"
fi
step --out paced.bin 0 "read 600 KB into memory" "$ftp" cat /paced.bin
cmp "$work/ftp-root/paced.bin" paced.bin && echo "(all 600000 bytes arrived)"

heading "Several commands over one log-in"
step 0 "a batch: one log-in, the first failure would stop the rest" "$ftp" -c "mkdir /batch; cp /reports/2024/summary.csv /batch/a.csv; ls -l /batch"
printf '# one command a line; quotes keep blanks in a name\nput summary.csv "/batch/with blanks.csv"\nls -lh /batch\n' >commands.txt
cat commands.txt
step 0 "commands from a file" "$ftp" -f commands.txt
step 0 "patterns: the .csv files of a folder" "$ftp" ls -l '/batch/*.csv'

heading "Folder trees"
mkdir -p tree/level1/level2
for n in 1 2 3; do printf 'file %s\n' "$n" >"tree/top$n.txt"; printf 'inner %s\n' "$n" >"tree/level1/in$n.txt"; done
head -c 300000 /dev/urandom >tree/level1/level2/deep.bin
step 0 "mirror a local tree onto the server (one bar, a summary)" "$ftp" put -r tree /tree
step 0 "and back into a new local folder" "$ftp" get -r /tree tree-copy
diff -r tree tree-copy && echo "(the tree came back byte for byte)"
step 0 "remove the text files of the tree's top folder" "$ftp" rm '/tree/*.txt'

heading "Removing"
step 0 "remove a file" "$ftp" rm /reports/2024/summary.csv
step 0 "remove the empty folder" "$ftp" rmdir /reports/2024
step 1 "a question answered no: exit status 1" "$ftp" exists /reports/2024

heading "Failures, usage errors and the trace"
step 1 "a failure: the library's error text, exit status 1" "$ftp" rm /no-such-file.txt
step 2 "a usage error: exit status 2" "$ftp" frobnicate
step 0 "-v: each call, its answer and the session's trace; the password masked" -v "$ftp" isdir /reports

heading "HTTP"
step 0 "the length of an object" "$http/hello.txt" --length
step 0 "download an object into a file" "$http/hello.txt" -o hello.txt
cat hello.txt
step 0 "a larger object" "$http/large.bin" -o large.bin
cmp "$work/web/large.bin" large.bin && echo "(all 5000000 bytes arrived)"
step 1 "a missing object" "$http/missing.txt" -o missing.txt

heading "Dialogs"
# A dialog on a desktop waits for its user; this step runs without one, so
# the library answers as a cancelled dialog.
saved_display=${DISPLAY-}
saved_wayland=${WAYLAND_DISPLAY-}
unset DISPLAY WAYLAND_DISPLAY
step 1 "the file-or-folder dialog without a desktop chooses nothing" pick --files
if [ -n "$saved_display" ]; then export DISPLAY=$saved_display; fi
if [ -n "$saved_wayland" ]; then export WAYLAND_DISPLAY=$saved_wayland; fi

heading "Done"
if [ "$unexpected" = 0 ]; then
  echo "all $steps steps ended as expected; stopping the servers"
else
  echo "$unexpected of $steps steps did not end as expected; stopping the servers"
  exit 1
fi
