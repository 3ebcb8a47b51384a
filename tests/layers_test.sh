#!/usr/bin/env bash
# Checks that the folders of src/ keep their layers: every quoted include is
# named from src/ ("engine/pair_runner.h") and reaches only the unit's own
# folder or a layer below it (docs/architecture.md). The libraries' links
# enforce the same for what is compiled; this catches a header reached
# upward through inline code, which no linker sees.
#
#   tests/layers_test.sh [SRC]
set -euo pipefail
src=${1:-$(cd "$(dirname "$0")/../src" && pwd)}

# What each folder may include besides itself.
declare -A below=(
  [platform]=""
  [model]=""
  [files]="model"
  [run]="model files"
  [reference]="model files run"
  [engine]="platform model files run"
  [prep]="platform model files"
  [report]="model files"
  [app]="platform model files run reference engine prep"
  [mpi]="platform model files run engine app"
)

status=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  if [ "$folder" = "$rel" ] || [ -z "${below[$folder]+set}" ]; then
    echo "$rel: not in a folder of a layer"
    status=1
    continue
  fi
  while IFS= read -r included; do
    target=${included%%/*}
    if [ "$target" = "$included" ]; then
      echo "$rel: #include \"$included\" is not named from src/"
      status=1
    elif [ ! -f "$src/$included" ]; then
      echo "$rel: #include \"$included\": no such header"
      status=1
    elif [ "$target" != "$folder" ] && [[ " ${below[$folder]} " != *" $target "* ]]; then
      echo "$rel: #include \"$included\" reaches $target/, above $folder/"
      status=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
exit "$status"
