#!/usr/bin/env bash
# The installed library serves a host: the example host is built against an
# installed tree (tree) or the unpacked Debian package (deb), through
# pkg-config and through find_package, and runs against that library.
#   check_install.sh tree|deb BUILD_DIR SOURCE_DIR [flags for the host's compiler and linker...]
set -euo pipefail
mode=$1 build=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
shift 3
host_flags=("$@")
scratch=$build/install-check/$mode
rm -rf "$scratch"
mkdir -p "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }

case $mode in
  tree)
    cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
    prefix=$scratch/prefix
    ;;
  deb)
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log")
    debs=("$scratch"/package/*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
    deb=${debs[0]}
    echo "package: $(basename "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    names=$(echo "$depends" | tr ',' '\n' | awk '{print $1}')
    for needed in libc6 libstdc++6; do
      grep -qxF "$needed" <<<"$names" || fail "the package does not depend on $needed"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = doz-ariv32 ] || fail "package name"
    dpkg -x "$deb" "$scratch/root"
    prefix=$scratch/root/usr
    ;;
  *) fail "mode tree or deb" ;;
esac

# Everything a host and a user need is in place, the modules the library
# loads (the desktop renderer, the help engine) beside it.
shopt -s nullglob
for wanted in bin/ariv share/man/man1/ariv.1 share/bash-completion/completions/ariv include/doz_ariv32.h include/doz_ariv32_platform.h \
              'lib*/libDOZ_ARIV32.so' 'lib*/libDOZ_ARIV32.so.1' 'lib*/pkgconfig/doz_ariv32.pc' \
              'lib*/libDOZ_ARIV32_gtk.so' 'lib*/hhctrl.ocx' \
              'lib*/cmake/DOZ_ARIV32/DOZ_ARIV32Config.cmake' 'lib*/cmake/DOZ_ARIV32/DOZ_ARIV32ConfigVersion.cmake'; do
  found=($prefix/$wanted)
  [ ${#found[@]} -ge 1 ] && [ -e "${found[0]}" ] || fail "not installed: $wanted"
done
# The reference, where the build had doxygen to make it.
if command -v doxygen >/dev/null; then
  for wanted in share/doc/doz-ariv32/html/index.html share/man/man3/TQVIPIFInt.3 share/man/man3/FTPCpyFile.3; do
    [ -e "$prefix/$wanted" ] || fail "not installed: $wanted"
  done
fi
pc_file=$(echo "$prefix"/lib*/pkgconfig/doz_ariv32.pc)
libdir=$(realpath "$(dirname "$(dirname "$pc_file")")")

uses_installed_library() {  # BINARY: the library it loads is the installed one
  local loaded
  loaded=$(ldd "$1" | sed -n 's/^[[:space:]]*libDOZ_ARIV32\.so\.1 => \(.*\) (0x.*$/\1/p')
  [ -n "$loaded" ] && [ "$(dirname "$(realpath "$loaded")")" = "$libdir" ]
}

# ariv runs from the installed tree, with the installed library.
"$prefix/bin/ariv" --version | grep -q '^ariv ' || fail "installed ariv does not run"
uses_installed_library "$prefix/bin/ariv" || fail "installed ariv does not use the installed library"
# bash-completion loads the file by the command's name and expects it to register the command.
[ "$(bash --norc --noprofile -c 'source "$0" && complete -p ariv' \
     "$prefix/share/bash-completion/completions/ariv")" = "complete -F _ariv ariv" ] ||
  fail "the installed completion does not register ariv"

check_host() {  # HOST: it runs, and with the installed library
  uses_installed_library "$1" || fail "$1 does not use the installed library"
  "$1" >"$1.log" || { cat "$1.log" >&2; fail "$1 failed"; }
  grep -q '^all checks passed$' "$1.log" || fail "$1 did not pass its checks"
}

# pkg-config
export PKG_CONFIG_PATH=$(dirname "$pc_file")
flags=$(pkg-config --cflags --libs doz_ariv32)
echo "pkg-config: $flags"
include_dir=$(pkg-config --variable=includedir doz_ariv32)
[ "$(realpath "$include_dir")" = "$(realpath "$prefix/include")" ] || fail "pkg-config names $include_dir for the headers"
c++ -std=c++20 "$source/examples/example_host.cpp" $flags "${host_flags[@]}" -o "$scratch/host-pkgconfig"
LD_LIBRARY_PATH=$libdir check_host "$scratch/host-pkgconfig"

# find_package, from the installed tree only
cmake -S "$source/examples" -B "$scratch/host-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="${host_flags[*]}" -DCMAKE_EXE_LINKER_FLAGS="${host_flags[*]}" >"$scratch/host-cmake.log"
found_dir=$(sed -n 's/^DOZ_ARIV32_DIR:PATH=//p' "$scratch/host-cmake/CMakeCache.txt")
[[ $found_dir == "$prefix"/* ]] || fail "find_package found $found_dir, not the installed package"
cmake --build "$scratch/host-cmake" >>"$scratch/host-cmake.log"
check_host "$scratch/host-cmake/example_host"
echo "ok: $mode"
