# Sourced by the benchmark scripts. bench_build PREFIX TARGET...: the work
# directory ($work, or a new /tmp/PREFIX-XXXXXX), a Release build of this
# tree in $work/build ($build), and the targets built there.
bench_build() {
  local prefix=$1
  shift
  [ -n "$work" ] || work=$(mktemp -d "/tmp/$prefix-XXXXXX")
  mkdir -p "$work"
  build="$work/build"
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "${BUILD_JOBS:-6}" --target "$@" >/dev/null
}
