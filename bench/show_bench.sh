#!/usr/bin/env bash
# Times how soon a model is on screen (a benchmark, not a test):
#   bench/show_bench.sh [RUNS] [MODEL.obj]
# 1. The picture: `scripts/run MODEL SHOT.png` on a model already in the cache, with no display
#    (so with a virtual one of its own), against `xvfb-run -a f3d --output SHOT.png MODEL`, which
#    needs a display too (apt-get install -y f3d; it is not part of scripts/setup). scripts/run is
#    timed as built (CELL_SHADING_NO_BUILD=1) and with its set-up and build checks.
# 2. The cache hit: from starting `meshtool show MODEL` to the program's first frame on screen,
#    against the program started directly in the entry, on one virtual display.
# Each figure is the median of RUNS runs (default 10), with the fastest and slowest.
# Without MODEL, a sphere of 16384 triangles written as OBJ.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
meshtool=$repo/build/linux/tools/meshtool/meshtool
program=$repo/build/linux/cell-shading
[ -x "$meshtool" ] && [ -x "$program" ] || { echo "show_bench: build meshtool and cell-shading first" >&2; exit 1; }
command -v f3d >/dev/null || { echo "show_bench: f3d is not installed (apt-get install -y f3d)" >&2; exit 1; }
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CACHE_HOME=$work/cache

model=${2:-}
if [ -z "$model" ]; then
  model=$work/ball.obj
  awk 'BEGIN {
    pi = atan2(0, -1); rings = 64; segments = 128
    for (r = 0; r <= rings; r++) for (s = 0; s < segments; s++) {
      t = pi * r / rings; p = 2 * pi * s / segments
      printf "v %.6f %.6f %.6f\n", sin(t) * cos(p), cos(t), sin(t) * sin(p)
    }
    for (r = 0; r < rings; r++) for (s = 0; s < segments; s++) {
      a = r * segments + s + 1; b = r * segments + (s + 1) % segments + 1
      printf "f %d %d %d %d\n", a, b, b + segments, a + segments
    }
  }' >"$model"
fi
model=$(realpath "$model")

now() { date +%s%N; }
# Prints "what: median s (min .. max) over N runs" for the durations (nanoseconds) given.
report() {
  local what=$1
  shift
  printf '%s\n' "$@" | sort -n | awk -v what="$what" '
    { t[NR] = $1 / 1e9 }
    END { printf "%-58s %.3f s (%.3f .. %.3f) over %d runs\n", what, t[int((NR + 1) / 2)], t[1], t[NR], NR }'
}
# The durations of RUNS runs of a command.
time_runs() {
  local times=() t0
  for _ in $(seq "$runs"); do
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "show_bench: failed: $*" >&2; exit 1; }
    times+=($(($(now) - t0)))
  done
  printf '%s\n' "${times[@]}"
}

# The model goes into the cache once; every timed run below is a cache hit.
env -u DISPLAY CELL_SHADING_NO_BUILD=1 "$repo/scripts/run" "$model" "$work/warm.png" >/dev/null 2>&1
mapfile -t run_built < <(env -u DISPLAY CELL_SHADING_NO_BUILD=1 bash -c "$(declare -f now time_runs); runs=$runs; time_runs \"\$@\"" _ \
  "$repo/scripts/run" "$model" "$work/run.png")
mapfile -t run_full < <(env -u DISPLAY bash -c "$(declare -f now time_runs); runs=$runs; time_runs \"\$@\"" _ \
  "$repo/scripts/run" "$model" "$work/run.png")
mapfile -t f3d_times < <(env -u DISPLAY bash -c "$(declare -f now time_runs); runs=$runs; time_runs \"\$@\"" _ \
  xvfb-run -a f3d --output "$work/f3d.png" "$model")
report "scripts/run MODEL SHOT.png (as built)" "${run_built[@]}"
report "scripts/run MODEL SHOT.png (with set-up and build checks)" "${run_full[@]}"
report "xvfb-run -a f3d --output SHOT.png MODEL" "${f3d_times[@]}"

# One virtual display for the first-frame timings.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.02; done
export DISPLAY=":$(head -n1 "$work/display")"
entry=$("$meshtool" show --no-start "$model" 2>/dev/null | tail -n1)

# The time from starting a command to the first frame of its window (the picture holds more than
# one colour), after which Escape ends it.
first_frame() {
  local t0 pid window="" picture=$work/frame.png
  t0=$(now)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until [ -n "$window" ]; do
    window=$(xdotool search --onlyvisible --name '^Cell Shading' 2>/dev/null | head -n1 || true)
  done
  until import -window "$window" "$picture" 2>/dev/null && [ "$(identify -format %k "$picture")" -gt 1 ]; do :; done
  echo $(($(now) - t0))
  xdotool mousemove --window "$window" 400 300 keydown Escape sleep 0.1 keyup Escape 2>/dev/null || true
  wait "$pid" || true
}
show_times=() direct_times=()
for _ in $(seq "$runs"); do
  show_times+=("$(first_frame "$meshtool" show "$model")")
  direct_times+=("$(first_frame env -C "$entry" "$program")")
done
report "meshtool show MODEL (cache hit), start to first frame" "${show_times[@]}"
report "the program alone in the entry, start to first frame" "${direct_times[@]}"
mapfile -t prepare < <(bash -c "$(declare -f now time_runs); runs=$runs; time_runs \"\$@\"" _ \
  "$meshtool" show --no-start "$model")
report "meshtool show --no-start MODEL (cache hit: what show adds)" "${prepare[@]}"
