#!/usr/bin/env bash
# scripts/run on a folder of its own (--data), with no display, for the native and the Windows
# program: each must end by itself and leave a screenshot of that folder's model in its ramp.
# A folder whose model stops the program with a message box makes the run fail, not wait.
# Usage: run_script_test.sh MESHTOOL
set -euo pipefail
meshtool=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/fixture/Data"
"$meshtool" make torus "$work/fixture/Data/model.txt"
"$meshtool" ramp make --bands 0.2,0.6 "$work/fixture/Data/shader.txt"

status=0
for build in native windows; do
  option=()
  [ $build = native ] || option=(--windows)
  shot=$work/$build.png
  if ! (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY CELL_SHADING_NO_BUILD=1 CELL_SHADING_SECONDS=2 \
        timeout 300 "$repo/scripts/run" "${option[@]}" --data "$work/fixture" "$build.png"); then
    echo "FAIL: scripts/run ${option[*]} --data failed" >&2
    status=1
    continue
  fi
  # The ramp's two greys (0.2 and 0.6 are 51 and 153 of 255) and the black outline.
  colours=$(convert "$shot" -format %c histogram:info:-)
  for colour in '#333333' '#999999' '#000000'; do
    count=$(grep -i "$colour" <<<"$colours" | sed -E 's/^ *([0-9]+):.*/\1/' | head -n1)
    if [ "${count:-0}" -lt 200 ]; then
      echo "FAIL: the $build screenshot shows ${count:-no} pixels of $colour" >&2
      status=1
    fi
  done
done
mkdir -p "$work/broken/Data"
cp "$work/fixture/Data/shader.txt" "$work/broken/Data/"
printf '\001\000' >"$work/broken/Data/model.txt"
started=$SECONDS
if (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY CELL_SHADING_NO_BUILD=1 CELL_SHADING_SECONDS=1 \
      timeout 120 "$repo/scripts/run" --data "$work/broken" broken.png) 2>"$work/broken.txt"; then
  echo "FAIL: scripts/run succeeded with a model that stops the program" >&2
  status=1
elif ! grep -q "did not end on Escape" "$work/broken.txt"; then
  echo "FAIL: scripts/run did not say why it failed:" >&2
  cat "$work/broken.txt" >&2
  status=1
fi
[ $((SECONDS - started)) -lt 60 ] || { echo "FAIL: scripts/run took $((SECONDS - started)) s to give up" >&2; status=1; }
exit $status
