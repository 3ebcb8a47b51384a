#!/usr/bin/env bash
# Renders a report page to a PNG with headless Chromium.
#   tests/report/screenshot.sh REPORT.html OUT.png [WIDTH HEIGHT]
# Chromium comes from PEDTALLY_CHROMIUM, else chromium or chromium-browser on PATH.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 REPORT.html OUT.png [WIDTH HEIGHT]" >&2
  exit 1
fi
page=$(realpath "$1")
out=$(realpath -m "$2")
width=${3:-1400}
height=${4:-1000}
browser=${PEDTALLY_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ]; then
  echo "$0: no chromium found (set PEDTALLY_CHROMIUM)" >&2
  exit 1
fi
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sandbox=()
if [ "$(id -u)" -eq 0 ]; then sandbox=(--no-sandbox); fi
"$browser" --headless --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" "${sandbox[@]}" --hide-scrollbars \
  --virtual-time-budget=5000 --window-size="$width,$height" \
  --screenshot="$out" "file://$page" 2>"$profile/log" || { cat "$profile/log" >&2; exit 1; }
echo "wrote $out"
