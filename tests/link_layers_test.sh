#!/usr/bin/env bash
# Checks that the code keeps to the libraries' link graph: every symbol of
# namespace pedtally that a library leaves undefined is defined in the
# library itself or in one it links, directly or through others. The
# libraries are static, so the programs' links alone would not catch an
# upward call whose target an earlier library already brought in.
#
#   tests/link_layers_test.sh NAME=ARCHIVE=DEP,DEP... ...
#
# DEP names that are not among the NAMEs given (Threads::Threads, MPI,
# htslib) are outside the project and ignored.
set -euo pipefail
declare -A archive=() deps=()
for entry in "$@"; do
  name=${entry%%=*}
  rest=${entry#*=}
  archive[$name]=${rest%%=*}
  deps[$name]=${rest#*=}
done

# The libraries NAME may use: itself and what it links, transitively.
reach() {
  local todo=("$1") seen=" " n d
  while [ ${#todo[@]} -gt 0 ]; do
    n=${todo[0]}
    todo=("${todo[@]:1}")
    [[ "$seen" == *" $n "* ]] && continue
    seen+="$n "
    for d in ${deps[$n]//,/ }; do
      [ -n "${archive[$d]+set}" ] && todo+=("$d")
    done
  done
  echo "$seen"
}

# The project's symbols an archive defines, or leaves undefined.
defined() { nm --defined-only "$1" 2>/dev/null | awk '$3 ~ /8pedtally/ {print $3}'; }
undefined() { nm --undefined-only "$1" 2>/dev/null | awk '$2 ~ /8pedtally/ {print $2}'; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for name in "${!archive[@]}"; do defined "${archive[$name]}" | sort -u > "$tmp/$name.def"; done

status=0
for name in $(printf '%s\n' "${!archive[@]}" | sort); do
  allowed=$(reach "$name")
  : > "$tmp/allowed"
  for n in $allowed; do cat "$tmp/$n.def" >> "$tmp/allowed"; done
  sort -u -o "$tmp/allowed" "$tmp/allowed"
  undefined "${archive[$name]}" | sort -u | comm -23 - "$tmp/allowed" > "$tmp/missing"
  if [ -s "$tmp/missing" ]; then
    status=1
    while IFS= read -r sym; do
      owner="nowhere"
      for n in "${!archive[@]}"; do
        if grep -qxF "$sym" "$tmp/$n.def"; then owner=$n; break; fi
      done
      echo "$name uses $(c++filt "$sym"), defined in $owner, which it does not link"
    done < "$tmp/missing"
  fi
done
exit "$status"
