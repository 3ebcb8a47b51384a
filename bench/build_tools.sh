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

# time_figures LOG: the wall seconds, the processor seconds (user + system)
# and the peak memory in MB of a /usr/bin/time -v log, on one line.
time_figures() {
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
              /(User|System) time/ { u += $2 }
              /Maximum resident set size/ { m = $2 / 1024 }
              END { printf "%s %s %.0f\n", w, u, m }' "$1"
}

# bench_options "NAME ..." ARGS...: each --NAME VALUE of ARGS into $NAME (a
# dash in a name dropped: --error-count sets $errorcount); anything else
# stops the script with status 2.
bench_options() {
  local names=" $1 " name
  shift
  while [ $# -gt 0 ]; do
    name=${1#--}
    name=${name//-/}
    [[ $# -gt 1 && "$names" == *" $name "* ]] || { echo "unknown option $1" >&2; exit 2; }
    printf -v "$name" %s "$2"
    shift 2
  done
}

# median: the median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
