#!/usr/bin/env bash
# scripts/run on a folder of its own (--data), with no display, for the native and the Windows
# program: each must end by itself and leave a screenshot of that folder's model in its ramp.
# A folder whose model stops the program with a message box ends with the program's exit code, not
# a wait. Then scripts/run on model files the test writes (OBJ natively, glb under Wine): imported
# once and shown, the data files' warnings printed first; what it writes and what it leaves running;
# and cmake --install into a scratch prefix.
# Usage: run_script_test.sh MESHTOOL [BUILD_DIR]; without BUILD_DIR nothing is installed.
set -euo pipefail
meshtool=$1
build_dir=${2:-}
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
models=$work/cache/cell-shading/models

# The number of pixels of a colour (#rrggbb) in a screenshot.
pixels() {
  convert "$1" -format %c histogram:info:- | { grep -i "$2" || true; } | sed -E 's/^ *([0-9]+):.*/\1/' | head -n1
}
# Fails unless the screenshot shows at least 200 pixels of each colour given.
expect_colours() {
  local shot=$1 what=$2 colour count
  shift 2
  for colour in "$@"; do
    count=$(pixels "$shot" "$colour")
    if [ "${count:-0}" -lt 200 ]; then
      echo "FAIL: the $what screenshot shows ${count:-no} pixels of $colour" >&2
      status=1
    fi
  done
}
# scripts/run with no display, from the scratch folder; its output (both streams) in $work/$1.txt.
run_script() {
  local name=$1
  shift
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY CELL_SHADING_NO_BUILD=1 \
     timeout 300 "$repo/scripts/run" "$@") >"$work/$name.txt" 2>&1
}

mkdir -p "$work/fixture/Data"
"$meshtool" make torus "$work/fixture/Data/model.txt"
"$meshtool" ramp make --bands 0.2,0.6 "$work/fixture/Data/shader.txt"

status=0
for build in native windows; do
  option=()
  [ $build = native ] || option=(--windows)
  shot=$work/$build.png
  if ! (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY CELL_SHADING_NO_BUILD=1 \
        timeout 300 "$repo/scripts/run" "${option[@]}" --data "$work/fixture" "$build.png"); then
    echo "FAIL: scripts/run ${option[*]} --data failed" >&2
    status=1
    continue
  fi
  # The ramp's two greys (0.2 and 0.6 are 51 and 153 of 255) and the black outline.
  expect_colours "$shot" $build '#333333' '#999999' '#000000'
done
mkdir -p "$work/broken/Data"
cp "$work/fixture/Data/shader.txt" "$work/broken/Data/"
printf '\001\000' >"$work/broken/Data/model.txt"
started=$SECONDS
broken_status=0
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY CELL_SHADING_NO_BUILD=1 \
   timeout 120 "$repo/scripts/run" --data "$work/broken" broken.png) 2>"$work/broken.txt" || broken_status=$?
if [ $broken_status -ne 4 ]; then
  echo "FAIL: scripts/run on a model that stops the program with RunError ended with $broken_status, not the program's 4:" >&2
  cat "$work/broken.txt" >&2
  status=1
elif ! grep -q "shows a message box" "$work/broken.txt"; then
  echo "FAIL: scripts/run did not say why it failed:" >&2
  cat "$work/broken.txt" >&2
  status=1
fi
[ $((SECONDS - started)) -lt 60 ] || { echo "FAIL: scripts/run took $((SECONDS - started)) s to give up" >&2; status=1; }

# A sphere as an OBJ file without normals: 8 rings of 16 quads, so smooth normals show every band.
awk 'BEGIN {
  pi = atan2(0, -1)
  for (r = 0; r <= 8; r++) for (s = 0; s < 16; s++) {
    t = pi * r / 8; p = 2 * pi * s / 16
    printf "v %.6f %.6f %.6f\n", sin(t) * cos(p), cos(t), sin(t) * sin(p)
  }
  for (r = 0; r < 8; r++) for (s = 0; s < 16; s++) {
    a = r * 16 + s + 1; b = r * 16 + (s + 1) % 16 + 1
    printf "f %d %d %d %d\n", a, b, b + 16, a + 16
  }
}' >"$work/ball.obj"
# The default ramp's greys (0.2, 0.45, 0.85 and 1.0 of 255) and the outline.
default_greys=('#333333' '#737373' '#D9D9D9' '#FFFFFF' '#000000')
if ! run_script first ball.obj shots/../ball.png; then
  echo "FAIL: scripts/run ball.obj failed:" >&2; cat "$work/first.txt" >&2; status=1
else
  expect_colours "$work/ball.png" "ball.obj" "${default_greys[@]}"
  grep -q '^read: ' "$work/first.txt" || { echo "FAIL: the first run did not import ball.obj" >&2; status=1; }
  grep -qF "saved a screenshot to $work/ball.png" "$work/first.txt" ||
    { echo "FAIL: the screenshot path is not printed resolved:" >&2; cat "$work/first.txt" >&2; status=1; }
  model=$(ls "$models"/ball.obj-*/Data/model.txt)
  made=$(stat -c %.9Y "$model")
  if ! run_script second ball.obj ball.png; then
    echo "FAIL: the second run of ball.obj failed:" >&2; cat "$work/second.txt" >&2; status=1
  elif grep -q '^read: ' "$work/second.txt" || [ "$(stat -c %.9Y "$model")" != "$made" ]; then
    echo "FAIL: the second run of an unchanged ball.obj imported it again" >&2; status=1
  fi
  # The ramp of the model's own folder, edited there and given as --ramp, stays as it is.
  own_ramp=$(dirname "$model")/shader.txt
  printf '0.2\r\n0.6\r\n' >"$own_ramp"
  if ! run_script own_ramp --ramp "$own_ramp" ball.obj ball.png; then
    echo "FAIL: scripts/run --ramp with the model folder's own ramp failed:" >&2; cat "$work/own_ramp.txt" >&2; status=1
  elif [ "$(cat "$own_ramp" 2>/dev/null)" != "$(printf '0.2\r\n0.6\r\n')" ]; then
    echo "FAIL: scripts/run --ramp lost the model folder's own ramp" >&2; status=1
  fi
  # The entry's ramp edited by hand stays as it is on a run without --ramp, and the run says so.
  printf '0.3\r\n0.9\r\n' >"$own_ramp"
  if ! run_script edited ball.obj ball.png || [ "$(cat "$own_ramp")" != "$(printf '0.3\r\n0.9\r\n')" ] ||
      ! grep -q 'was edited since it was made; it is kept' "$work/edited.txt"; then
    echo "FAIL: a run without --ramp did not keep the entry's edited ramp:" >&2; cat "$work/edited.txt" >&2; status=1
  fi
  # A second argument that is no screenshot is never written: the run refuses it with show's code.
  printf 'keep\n' >"$work/keep.txt"
  keep_status=0
  run_script keep_run ball.obj keep.txt || keep_status=$?
  if [ "$(cat "$work/keep.txt")" != keep ] || [ $keep_status -ne 2 ]; then
    echo "FAIL: scripts/run ball.obj keep.txt ended with $keep_status or changed keep.txt:" >&2
    cat "$work/keep_run.txt" >&2; status=1
  fi
  # A file name with a leading dash, a space and a non-ASCII letter, given after --, and a
  # screenshot name with a percent sign, which the screenshot tool reads as a frame number.
  cp "$work/ball.obj" "$work/-odd ball é.obj"
  if ! run_script odd_name -- "-odd ball é.obj" odd%d.png || ! grep -q '^read: ' "$work/odd_name.txt"; then
    echo "FAIL: scripts/run -- '-odd ball é.obj' did not show it:" >&2; cat "$work/odd_name.txt" >&2; status=1
  elif [ ! -f "$work/odd%d.png" ]; then
    echo "FAIL: the screenshot is not where scripts/run says it is, $work/odd%d.png" >&2; status=1
  fi
  # Other import options, or a changed file, make the model anew.
  if ! run_script options --up z --crease=30 ball.obj ball.png || ! grep -q '^read: ' "$work/options.txt"; then
    echo "FAIL: a run with other import options did not import again:" >&2; cat "$work/options.txt" >&2; status=1
  fi
  echo 'v 0 2 0' >>"$work/ball.obj"
  if ! run_script changed --up z --crease=30 ball.obj ball.png || ! grep -q '^read: ' "$work/changed.txt"; then
    echo "FAIL: a run of a changed ball.obj did not import again:" >&2; cat "$work/changed.txt" >&2; status=1
  fi
  # Values that begin with a minus go to the import as values, and the summary says how it turned.
  if ! run_script negative --up -z --turn -90 ball.obj ball.png ||
      ! grep -q '^turned: -z up → y up, then -90 degrees about the vertical axis$' "$work/negative.txt"; then
    echo "FAIL: --up -z --turn -90 did not reach the import:" >&2; cat "$work/negative.txt" >&2; status=1
  fi
fi

# An octahedron as binary glTF: 6 positions (floats 0, 1 and -1), 8 triangles of 16-bit indices.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
float() { case $1 in 1) printf '\\x00\\x00\\x80\\x3f' ;; -1) printf '\\x00\\x00\\x80\\xbf' ;; *) printf '\\x00\\x00\\x00\\x00' ;; esac; }
json='{"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],'
json+='"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],"buffers":[{"byteLength":120}],'
json+='"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":72},{"buffer":0,"byteOffset":72,"byteLength":48}],'
json+='"accessors":[{"bufferView":0,"componentType":5126,"count":6,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]},'
json+='{"bufferView":1,"componentType":5123,"count":24,"type":"SCALAR"}]}'
while [ $((${#json} % 4)) -ne 0 ]; do json+=' '; done
{
  printf 'glTF'; printf "$(le32 2)"; printf "$(le32 $((12 + 8 + ${#json} + 8 + 120)))"
  printf "$(le32 ${#json})"; printf 'JSON'; printf '%s' "$json"
  printf "$(le32 120)"; printf 'BIN\0'
  for v in "1 0 0" "-1 0 0" "0 1 0" "0 -1 0" "0 0 1" "0 0 -1"; do for c in $v; do printf "$(float "$c")"; done; done
  for i in 0 2 4 1 4 2 0 4 3 1 3 4 0 5 2 1 2 5 0 3 5 1 5 3; do printf "$(le32 "$i" | cut -c1-8)"; done
} >"$work/gem.glb"
if ! run_script windows_glb --windows --normals smooth gem.glb gem.png; then
  echo "FAIL: scripts/run --windows gem.glb failed:" >&2; cat "$work/windows_glb.txt" >&2; status=1
else
  grep -q '^read: 8 triangles' "$work/windows_glb.txt" ||
    { echo "FAIL: the glb run did not import its 8 triangles:" >&2; cat "$work/windows_glb.txt" >&2; status=1; }
  expect_colours "$work/gem.png" "gem.glb" "#737373" "#000000"
fi

# A MODEL that is no regular file (a FIFO, a device) is refused at once, before anything is read
# from it or made for it.
mkfifo "$work/pipe.obj"
for node in "$work/pipe.obj" /dev/null; do
  if (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY CELL_SHADING_NO_BUILD=1 timeout 60 "$repo/scripts/run" "$node" node.png) \
       >"$work/node.txt" 2>&1; then
    echo "FAIL: scripts/run showed $node, which is no regular file" >&2; status=1
  elif ! grep -q "is not a regular file" "$work/node.txt" || ls "$models"/"$(basename "$node")"-* >/dev/null 2>&1; then
    echo "FAIL: scripts/run did not refuse $node at once:" >&2; cat "$work/node.txt" >&2; status=1
  fi
done

# A folder with an LF-only ramp: the warning comes before the program runs, under the entry's path.
mkdir -p "$work/lf/Data"
cp "$work/fixture/Data/model.txt" "$work/lf/Data/"
printf '0.2\n0.6\n' >"$work/lf/Data/shader.txt"
if ! run_script lf --data lf/../lf lf.png; then
  echo "FAIL: scripts/run on the LF-only ramp failed:" >&2; cat "$work/lf.txt" >&2; status=1
else
  warning=$(grep -n "checked $models/model.txt-[0-9a-f]*/Data:" "$work/lf.txt" | cut -d: -f1)
  lone_lf=$(grep -n 'Data/shader.txt: warning: .*lone LF' "$work/lf.txt" | cut -d: -f1)
  ran=$(grep -n 'saved a screenshot' "$work/lf.txt" | cut -d: -f1)
  if [ -z "$warning" ] || [ -z "$lone_lf" ] || [ -z "$ran" ] || [ "$lone_lf" -gt "$ran" ]; then
    echo "FAIL: the run did not print the LF ramp warning under the resolved folder first:" >&2
    cat "$work/lf.txt" >&2; status=1
  fi
fi

# A run ended by SIGTERM while the program loads a large model ends the program and the virtual
# display with it, and ends as the signal does.
"$meshtool" make knot --segments 2000 --sides 250 "$work/heavy.txt" >/dev/null
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY CELL_SHADING_NO_BUILD=1 "$repo/scripts/run" heavy.txt heavy.png) \
  >"$work/killed.txt" 2>&1 &
script=$!
descendants() {
  local p
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do echo "$p"; descendants "$p"; done
}
program="" xvfb=""
for _ in $(seq 600); do
  for p in $(descendants $script); do
    case "$(cat /proc/"$p"/comm 2>/dev/null)" in
      cell-shading) program=$p ;;
      Xvfb) xvfb=$p ;;
    esac
  done
  [ -z "$program" ] || break
  sleep 0.05
done
kill -TERM $script
killed_status=0
wait $script || killed_status=$?
# Gone, or at most a zombie that its parent has not reaped yet.
alive() { [ -n "$1" ] && [ -d /proc/"$1" ] && ! grep -q '^State:.*Z' /proc/"$1"/status 2>/dev/null; }
for _ in $(seq 100); do alive "$program" || alive "$xvfb" || break; sleep 0.05; done
if [ -z "$program" ] || [ -z "$xvfb" ]; then
  echo "FAIL: the program or Xvfb of the run to be killed was not found:" >&2; cat "$work/killed.txt" >&2; status=1
elif alive "$program" || alive "$xvfb" || [ $killed_status -ne 143 ]; then
  echo "FAIL: a run ended by SIGTERM (status $killed_status) left its program or display running" >&2; status=1
  kill "$program" "$xvfb" 2>/dev/null || true
fi

# cmake --install into a scratch prefix: meshtool checks the installed model, and the program run
# from the share folder shows it.
prefix=$work/prefix
if [ -z "$build_dir" ]; then
  echo "no build to install given; the install is not tested"
elif ! cmake --install "$build_dir" --prefix "$prefix" >"$work/install.txt" 2>&1; then
  echo "FAIL: cmake --install failed:" >&2; cat "$work/install.txt" >&2; status=1
elif ! "$prefix/bin/meshtool" check "$prefix/share/cell-shading/Data/model.txt" | grep -q 'ok, the program draws all 4096'; then
  echo "FAIL: the installed meshtool does not pass the installed model" >&2; status=1
else
  (cd "$prefix/share/cell-shading" && timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    "$1" & program=$!
    for _ in $(seq 150); do
      window=$(xdotool search --onlyvisible --name "^Cell Shading" 2>/dev/null | head -n1 || true)
      [ -n "$window" ] && break
      sleep 0.1
    done
    sleep 1
    [ -n "$window" ] && import -window "$window" "$2"
    kill $program' _ "$prefix/bin/cell-shading" "$work/installed.png") >/dev/null 2>&1 || true
  if [ ! -f "$work/installed.png" ]; then
    echo "FAIL: the installed cell-shading showed no window" >&2; status=1
  else
    expect_colours "$work/installed.png" "installed program" "${default_greys[@]}"
  fi
fi
exit $status
