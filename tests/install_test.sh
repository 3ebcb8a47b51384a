#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there: each
# program built and its manual page, every page rendering without a warning
# to at least a screenful with the sections a reader looks for, an entry for
# every option of a companion's --help on its page, and the installed
# pedtally writing the golden output of the bundled example.
#
#   tests/install_test.sh BUILD_DIR SOURCE_DIR PROGRAM...
set -euo pipefail
build=$1 src=$2
shift 2
tmp=$(mktemp -d /tmp/pedtally-install-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
for program in "$@"; do
  bin=$prefix/bin/$program
  page=$prefix/share/man/man1/$program.1
  [ -x "$bin" ] || { fail "$bin not installed"; continue; }
  [ -f "$page" ] || { fail "$page not installed"; continue; }
  MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$page" >"$tmp/page.txt" 2>"$tmp/page.err" ||
    fail "man -l $page exited with status $?"
  [ -s "$tmp/page.err" ] && fail "man -l $page warned: $(head -n 5 "$tmp/page.err")"
  lines=$(wc -l <"$tmp/page.txt")
  [ "$lines" -ge 24 ] || fail "$program.1 renders to $lines lines, less than a screenful"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" "$tmp/page.txt" || fail "$program.1 has no $section section"
  done
  # pedtally-mpi's --help is pedtally's.
  if [ "$program" != pedtally ] && [ "$program" != pedtally-mpi ]; then
    # Every option that its --help defines (the first long option of a line
    # that starts with one) heads an entry of its own on the page; an option
    # run into its text would be left as a plain paragraph.
    awk 'tag { print; tag = 0 } /^\.TP$/ { tag = 1 }' "$page" | sed -E 's/\\f[BIR]//g; s/\\-/-/g' >"$tmp/tags"
    for option in $("$bin" --help | sed -nE 's/^ +(-[a-zA-Z], ?)?(--[a-z][a-z-]*).*/\2/p'); do
      grep -qE -- "^(-[a-zA-Z], ?)?$option([ ,=]|$)" "$tmp/tags" || fail "$program.1 has no entry of its own for $option"
    done
  fi
  echo "$program: installed, page of $lines lines"
done

# The installed program on the bundled example writes the golden output.
"$src/tests/example_run.sh" "$prefix/bin/pedtally" "$src/examples" || failed=1
exit "$failed"
