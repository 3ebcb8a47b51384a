#!/usr/bin/env bash
# Runs a pedtally on the bundled example in a scratch directory and compares
# what it prints and writes with the example's golden output.
#
#   tests/example_run.sh PEDTALLY EXAMPLE_DIR
#
# EXAMPLE_DIR holds pedtally.map and pedtally.gen (examples/, or where an
# installation put them). Prints a line for each difference, and then exits 1.
set -euo pipefail
pedtally=$1 example=$2
golden=$(cd "$(dirname "$0")" && pwd)/data/runs/example
tmp=$(mktemp -d /tmp/pedtally-example-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cp "$example/pedtally.map" "$example/pedtally.gen" "$tmp/"
(cd "$tmp" && "$pedtally" >stdout) || fail "$pedtally exited with status $?"
cmp -s "$tmp/stdout" "$golden/stdout" || fail "$pedtally: standard output differs from $golden/stdout"
cmp -s "$tmp/pedtally_out.csv" "$golden/pedtally_out.csv" ||
  fail "$pedtally: pedtally_out.csv differs from $golden/pedtally_out.csv"
exit "$failed"
