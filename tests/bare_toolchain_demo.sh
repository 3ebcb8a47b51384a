#!/usr/bin/env bash
# Checks that `make demo` needs only a compiler, CMake and make: a fresh
# clone of what is committed runs it in a private mount namespace where
# empty directories hide htslib's, CLI11's and GoogleTest's headers and CMake
# files and every pkg-config directory, as on a machine without those
# packages. The demo must build, print the example's flagged rows and write
# the golden result; the configuration of `make` must then say which parts
# it leaves out and why.
#
#   tests/bare_toolchain_demo.sh
#
# Needs root (for the mount namespace); skipped with a note otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

skip() { echo "bare toolchain demo: skipped: $*"; exit 0; }
[ "$(id -u)" = 0 ] || skip "needs root for a private mount namespace"
command -v unshare >/dev/null 2>&1 || skip "no unshare"
unshare -m --propagation private true 2>/dev/null || skip "unshare -m is not permitted here"

tmp=$(mktemp -d /tmp/pedtally-bare-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
git -c advice.detachedHead=false clone -q "$root" "$tmp/src"
git -C "$tmp/src" -c advice.detachedHead=false checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
mkdir "$tmp/empty"

hide=()
for d in /usr/include/htslib /usr/include/CLI /usr/include/gtest /usr/include/gmock \
         /usr/share/cmake/CLI11 /usr/lib/cmake/CLI11 /usr/lib/*/cmake/CLI11 \
         /usr/lib/*/cmake/GTest /usr/lib/*/cmake/GMock /usr/lib/cmake/GTest /usr/lib/cmake/GMock \
         /usr/lib/*/pkgconfig /usr/lib/pkgconfig /usr/share/pkgconfig \
         /usr/local/lib/*/pkgconfig /usr/local/lib/pkgconfig /usr/local/share/pkgconfig; do
  [ -d "$d" ] && hide+=("$d")
done

log=$tmp/demo.log
status=0
EMPTY=$tmp/empty SRC=$tmp/src unshare -m --propagation private bash -c '
  set -euo pipefail
  for d in "$@"; do mount --bind "$EMPTY" "$d"; done
  for f in /usr/include/htslib/vcf.h /usr/include/CLI/CLI.hpp /usr/include/gtest/gtest.h; do
    if [ -e "$f" ]; then echo "still visible: $f"; exit 1; fi
  done
  cd "$SRC" && make demo && cmake -S . -B build
' bare "${hide[@]}" >"$log" 2>&1 || status=$?

fail() { echo "bare toolchain demo: FAILED: $*"; tail -n 40 "$log"; exit 1; }
[ "$status" = 0 ] || fail "make demo or the configuration of make exited with status $status"
! grep -q '^==> make demo: the unity build failed' "$log" ||
  fail "make demo's unity build failed: two files of a library define the same file-local name"
cmp -s "$tmp/src/build-demo/demo/pedtally_out.csv" "$root/tests/data/runs/example/pedtally_out.csv" ||
  fail "the demo's pedtally_out.csv differs from the golden result of the example"
grep -q 'pedtally-prep not built: .*libhts-dev' "$log" || fail "no configure line naming libhts-dev"
grep -q 'tests not built: .*libgtest-dev' "$log" || fail "no configure line naming libgtest-dev"
# The demo's result, shown by make demo, holds every flagged row of the
# golden result of the example.
expected=$(grep -c '<<<<' "$root/tests/data/runs/example/pedtally_out.csv")
while IFS= read -r row; do
  grep -qxF "$row" "$log" || fail "flagged row missing: $row"
done < <(grep '<<<<' "$root/tests/data/runs/example/pedtally_out.csv")
grep -h ' not built: ' "$log" | sed 's/^-- /  configure: /'
echo "bare toolchain demo: passed (${#hide[@]} directories hidden; $expected flagged rows shown)"
