#!/usr/bin/env bash
# Checks that a shared library exports exactly the functions its public
# headers declare with DOZ_API and the type information of the classes they
# declare with DOZ_API, besides the linker's own symbols.
#   tests/check_exports.sh LIBRARY HEADER...
set -euo pipefail
lib=$1; shift
(($# > 0)) || { echo "usage: $0 LIBRARY HEADER..." >&2; exit 2; }

# Symbols every shared object defines on its own.
linker_symbols='^(_init|_fini|__bss_start|__bss_start__|__bss_end__|_bss_end__|_edata|_end|__end__)$'

# The name in front of "(" in each declaration that starts with DOZ_API.
intended=$(grep -hv '^[[:space:]]*#' "$@" | tr '\n' ' ' | grep -oE 'DOZ_API[^;{(]*\(' |
           sed -E 's/.*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\($/\1/' | sort -u || true)
# A class declared "class DOZ_API Name" exports its type information and name.
classes=$(grep -hoE '^[[:space:]]*class[[:space:]]+DOZ_API[[:space:]]+[A-Za-z_][A-Za-z0-9_]*' "$@" |
          awk '{print $NF}' || true)
for class in $classes; do
  intended=$(printf '%s\n_ZTI%d%s\n_ZTS%d%s' "$intended" ${#class} "$class" ${#class} "$class")
done
intended=$(echo "$intended" | sed '/^$/d' | sort -u)
# Names without any symbol version suffix.
exported=$(nm -D --defined-only --format=posix "$lib" | awk '{print $1}' | sed 's/@.*//' |
           { grep -Ev "$linker_symbols" || true; } | sort -u)

status=0
unexpected=$(comm -13 <(echo "$intended") <(echo "$exported"))
missing=$(comm -23 <(echo "$intended") <(echo "$exported"))
if [ -n "$unexpected" ]; then
  echo "exported but not declared with DOZ_API:"; echo "$unexpected" | sed 's/^/  /'; status=1
fi
if [ -n "$missing" ]; then
  echo "declared with DOZ_API but not exported:"; echo "$missing" | sed 's/^/  /'; status=1
fi
if [ -z "$intended" ]; then
  echo "no DOZ_API declarations found in: $*"; status=1
fi
[ $status = 0 ] && echo "exports match: $(echo "$exported" | wc -l) symbols"
exit $status
