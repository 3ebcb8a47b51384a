#!/usr/bin/env bash
# Makes the Debian package of a build (cpack -G DEB, into a scratch
# directory) and checks it: its name and version; a Depends that names the
# package of every shared library a program links to; each program in
# /usr/bin with its manual page in /usr/share/man/man1, and nothing outside
# /usr; and the programs unpacked into a scratch root (dpkg -x) running:
# --version and --help, and pedtally writing the golden output of the
# example that the package carries.
#
#   tests/package_test.sh [--dpkg-install] BUILD_DIR SOURCE_DIR PROGRAM...
#
# --dpkg-install, as root on a machine of its own (CI's): the package is
# installed with dpkg -i instead of unpacked, the programs run from /usr/bin
# and their pages are found by man; it is removed again at the end.
#
# Skipped with a note where dpkg-deb or dpkg-shlibdeps is missing.
set -euo pipefail
install=0
if [ "${1:-}" = --dpkg-install ]; then install=1; shift; fi
build=$1 src=$2
shift 2

skip() { echo "package test: skipped: $*"; exit 0; }
command -v dpkg-deb >/dev/null 2>&1 || skip "no dpkg-deb (not a Debian system)"
command -v dpkg-shlibdeps >/dev/null 2>&1 || skip "no dpkg-shlibdeps (Debian: apt-get install dpkg-dev)"
if [ "$install" = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "package test: --dpkg-install needs root"; exit 1; }
  if [ "$(dpkg-query -W -f='${db:Status-Status}' pedtally 2>/dev/null || true)" = installed ] ||
     [ -e /usr/bin/pedtally ]; then
    echo "package test: pedtally is installed already; --dpkg-install is for a machine without it"
    exit 1
  fi
fi

tmp=$(mktemp -d /tmp/pedtally-package-XXXXXX)
cleanup() {
  [ "$install" = 1 ] && dpkg -r pedtally >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

status=0
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  tail -n 20 "$tmp/cpack.log"
  echo "FAILED: cpack exited with status $status"
  exit 1
fi
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "FAILED: cpack made ${#debs[@]} packages: ${debs[*]}"; exit 1; }
deb=${debs[0]}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Package)" = pedtally ] || fail "Package is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is $(dpkg-deb -f "$deb" Version), not $version"

# Every library a program names (DT_NEEDED), as the dynamic linker finds it,
# belongs to a package that Depends lists.
depends=$(dpkg-deb -f "$deb" Depends)
# The package names of Depends, one a line (alternatives each on its own).
tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' >"$tmp/depends"
for program in "$@"; do
  for soname in $(readelf -d "$build/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$build/$program" | awk -v s="$soname" '$1 == s { print $3 }')
    owner=""
    for p in "$path" "$(readlink -f "$path")" "/usr$path"; do
      owner=$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$owner" ] && break
    done
    if [ -z "$owner" ]; then
      fail "$program: no package owns $soname ($path)"
    elif ! grep -qxF "$owner" "$tmp/depends"; then
      fail "$program links $soname of $owner, which Depends ($depends) does not name"
    fi
  done
done

# The files: the programs and their pages, the example, all under /usr.
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$tmp/files"
for program in "$@"; do
  grep -qx "./usr/bin/$program" "$tmp/files" || fail "no /usr/bin/$program in the package"
  grep -qxE "./usr/share/man/man1/$program\.1(\.gz)?" "$tmp/files" || fail "no manual page of $program in the package"
done
examples=usr/share/doc/pedtally/examples
for f in pedtally.map pedtally.gen; do
  grep -qx "./$examples/$f" "$tmp/files" || fail "no /$examples/$f in the package"
done
outside=$(grep -vE '^\./(usr/.*)?$' "$tmp/files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

if [ "$install" = 1 ]; then
  dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1 || { tail -n 20 "$tmp/dpkg.log"; echo "FAILED: dpkg -i $deb"; exit 1; }
  root=""
else
  root=$tmp/root
  dpkg -x "$deb" "$root"
fi

# The programs run from where the package put them.
first=$("$root/usr/bin/pedtally" --version | head -n 1) || fail "pedtally --version exited with status $?"
[ "$first" = "pedtally $version" ] || fail "pedtally --version says \"$first\""
for program in "$@"; do
  # No leak check under the sanitizers for pedtally-mpi: Open MPI's own
  # allocations outlive the process on purpose.
  leaks=1
  [ "$program" = pedtally-mpi ] && leaks=0
  ASAN_OPTIONS=detect_leaks=$leaks "$root/usr/bin/$program" --help >/dev/null 2>&1 ||
    fail "$program --help exited with status $?"
  if [ "$install" = 1 ]; then
    [ "$(man -w "$program" 2>/dev/null)" = "/usr/share/man/man1/$program.1" ] ||
      [ "$(man -w "$program" 2>/dev/null)" = "/usr/share/man/man1/$program.1.gz" ] ||
      fail "man -w $program finds \"$(man -w "$program" 2>&1)\""
  fi
done
"$src/tests/example_run.sh" "$root/usr/bin/pedtally" "$root/$examples" || failed=1
[ "$failed" = 0 ] && echo "package test: $(basename "$deb") passed (Depends: $depends)"
exit "$failed"
