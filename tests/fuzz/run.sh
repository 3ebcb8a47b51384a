#!/usr/bin/env bash
# Builds one fuzz target with clang and libFuzzer (address and
# undefined-behaviour sanitizers on) and fuzzes it for a while.
#
#   tests/fuzz/run.sh TARGET SECONDS [LIBFUZZER OPTIONS...]
#   tests/fuzz/run.sh --list     the targets, one a line
#
# TARGET is map_reader, genotype_reader, whole_run, engine_vs_reference,
# report_results, report_ids, report_sex_check, or one of pedtally-prep's readers:
# prep_plink_text, prep_plink_binary, prep_vcf, prep_linkage.
# The build and the growing corpus live in build-fuzz/TARGET (the committed seeds under
# tests/fuzz/corpus/TARGET are only read); crashing inputs land in
# build-fuzz/TARGET/artifacts. With FUZZ_KEEP_GOING=1 the fuzzer runs in fork
# mode and carries on past crashes, timeouts and running out of memory,
# saving each input, instead of stopping at the first. At the end it prints
# the executions and the coverage (cov, ft) reached.
set -euo pipefail

# The targets are the names of the case table below, so that a target added
# there is listed (and fuzzed in CI) without a second list to keep.
if [ "${1:-}" = --list ]; then
  sed -nE '/^case "\$target" in$/,/^esac$/ s/^  ([A-Za-z0-9_]+)\) .*/\1/p' "$0"
  exit 0
fi

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [LIBFUZZER OPTIONS...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# The folders of units a target is built with, all but main.cpp: the
# program's layers with the conversion of src/prep (for --bfile).
sources=()
for layer in platform model files run reference engine app prep; do sources+=("$root/src/$layer"); done
case "$target" in
  map_reader) max_len=4096 ;;
  genotype_reader) max_len=8192 ;;
  whole_run) max_len=4096 ;;
  engine_vs_reference) max_len=8192 ;;
  report_results) max_len=16384; sources+=("$root/src/report") ;;
  report_ids) max_len=8192; sources+=("$root/src/report") ;;
  report_sex_check) max_len=8192; sources+=("$root/src/report") ;;
  prep_plink_text) max_len=8192 ;;
  prep_plink_binary) max_len=8192 ;;
  prep_vcf) max_len=8192 ;;
  prep_linkage) max_len=8192 ;;
  *) echo "unknown target: $target" >&2; exit 2 ;;
esac
[ -f "$here/$target.cpp" ] || { echo "no such target: $here/$target.cpp" >&2; exit 2; }

cxx=${CLANGXX:-clang++}
out="$root/build-fuzz/$target"
mkdir -p "$out/obj" "$out/corpus" "$out/artifacts" "$out/tmp"
# The targets' scratch directories, which a crashing job leaves behind.
export TMPDIR="$out/tmp"

# Every source of the program but its main(), so that files added to src/
# come along without a change here.
flags=(-std=c++20 -g -O1 -ffp-contract=off -fno-omit-frame-pointer
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
       -I"$root/src" -I"$here")
libs=()
# pedtally-prep reads VCF and BCF with htslib.
if [[ " ${sources[*]} " == *" $root/src/prep "* ]]; then
  read -ra hts_cflags <<<"$(pkg-config --cflags htslib)"
  read -ra libs <<<"$(pkg-config --libs htslib)"
  flags+=("${hts_cflags[@]}")
fi
# The report inflates gzip-compressed results with zlib.
if [[ " ${sources[*]} " == *" $root/src/report "* ]]; then libs+=(-lz); fi
objects=()
units=()
for dir in "${sources[@]}"; do units+=("$dir"/*.cpp); done
for src in "${units[@]}"; do
  case "$(basename "$src")" in main.cpp) continue ;; esac
  # Named by folder and file: two layers may each have a unit of one name.
  obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/src" "$here" -name '*.h' -newer "$obj")" ]; then
    "$cxx" "${flags[@]}" -c "$src" -o "$obj"
  fi
  objects+=("$obj")
done
"$cxx" "${flags[@]}" -fsanitize=fuzzer "$here/$target.cpp" "${objects[@]}" "${libs[@]}" -pthread \
  -o "$out/fuzz_$target"

seeds=()
[ -d "$here/corpus/$target" ] && seeds+=("$here/corpus/$target")

options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=10
         -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$out/artifacts/")
if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
  options+=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
else
  options+=(-workers=1)
fi

log="$out/fuzz.log"
echo "==> fuzzing $target for $seconds s (log: $log)"
status=0
"$out/fuzz_$target" "${options[@]}" "$@" "$out/corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?

# The last progress line carries the executions and the coverage.
last=$(grep -E '^#[0-9]+:?[[:space:]]' "$log" | tail -n 1 || true)
execs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
echo "$target: executions ${execs:-?}, cov ${cov:-?}, ft ${ft:-?}, $seconds s, exit status $status"
crashes=$(find "$out/artifacts" -type f | wc -l)
if [ "$crashes" -gt 0 ]; then
  echo "$target: $crashes input(s) saved in $out/artifacts:"
  find "$out/artifacts" -type f | sed 's/^/  /'
fi
if [ "$status" -ne 0 ]; then
  tail -n 40 "$log"
fi
exit "$status"
