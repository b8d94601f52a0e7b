#!/usr/bin/env bash
# `meshtool.exe show cow.obj` under Wine end to end, on a virtual X display of its own and in a Wine
# prefix of its own (so its cache is fresh): the program's window opens with the caption "Cell
# Shading" and shows the cube in greys other than the background's, and show ends 0 after Escape;
# so does cow.obj alone, as Explorer passes a file dropped onto meshtool.exe.
#   meshtool_show_test.sh MESHTOOL_EXE   (the Wine settings other than WINEPREFIX from the caller)
set -uo pipefail
exe=$(realpath "$1")
work=$(mktemp -d)
xvfb=
show=
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  [ -d "$work/prefix" ] && WINEPREFIX=$work/prefix timeout 30 wineserver -k 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/show.err" ] && { echo "show's messages:"; tr -d '\r' <"$work/show.err"; }
  exit 1
}
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done
cd "$work" || exit 2

# Xvfb on the first free display, which it writes once it listens.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display.txt 2>xvfb.log &
xvfb=$!
for _ in $(seq 100); do
  [ -s display.txt ] && break
  sleep 0.1
done
[ -s display.txt ] || fail "Xvfb did not start: $(cat xvfb.log)"
DISPLAY=:$(cat display.txt)
export DISPLAY
export WINEPREFIX=$work/prefix

# Wine draws the window frames itself (there is no window manager) and shows no crash dialog.
timeout 120 wineboot -i >wineboot.log 2>&1 || fail "wineboot: $(tail -5 wineboot.log)"
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Decorated"="N"\n\n[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n"ShowCrashDialog"=dword:00000000\n' >settings.reg
timeout 60 wine reg import settings.reg >/dev/null 2>&1 || fail "wine reg import failed"

# A closed cube, wound counter-clockwise seen from outside.
printf 'v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n' >cow.obj
printf 'f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n' >>cow.obj
# The window of `meshtool.exe ARGS` shows the model, and Escape ends it with exit code 0.
shown_then_escape() {
  started=$SECONDS
  wine "$exe" "$@" >show.out 2>show.err &
  show=$!

  window=
  for _ in $(seq 120); do
    window=$(xdotool search --name '^Cell Shading' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$show" 2>/dev/null || fail "$*: ended before a window opened"
    sleep 0.5
  done
  [ -n "$window" ] || fail "$*: no window with the caption \"Cell Shading\" within 60 s"
  echo "$*: window after $((SECONDS - started)) s: $(xdotool getwindowname "$window")"

  # The model is drawn once the window holds enough pixels of greys other than the background (the
  # most common colour): its faces in the ramp's bands and its outline.
  drawn=0
  for _ in $(seq 40); do
    sleep 0.5
    import -display "$DISPLAY" -window "$window" shot.png 2>/dev/null || continue
    convert shot.png -format %c histogram:info:- >colours.txt 2>/dev/null || continue
    read -r drawn background < <(awk '
      { count = $1 + 0; colour = $0; sub(/^[^(]*\(/, "", colour); sub(/\).*$/, "", colour)
        split(colour, c, ","); grey = (c[1] + 0 == c[2] + 0 && c[2] + 0 == c[3] + 0)
        if (count > most) { most = count; background = colour }
        counts[colour] = count; greys[colour] = grey }
      END { for (k in counts) if (greys[k] && k != background) drawn += counts[k]
            print drawn + 0, background }' colours.txt)
    [ "$drawn" -ge 2000 ] && break
  done
  [ "$drawn" -ge 2000 ] || fail "$*: the window shows $drawn pixels of greys other than the background ($background)"
  echo "$*: model drawn: $drawn pixels of greys other than the background ($background)"

  # Escape, pressed with the pointer in the window (the focus follows it), until show ends.
  for _ in $(seq 20); do
    kill -0 "$show" 2>/dev/null || break
    xdotool mousemove --window "$window" 40 40 key Escape 2>/dev/null
    sleep 1
  done
  kill -0 "$show" 2>/dev/null && fail "$*: did not end within 20 s of Escape"
  wait "$show"
  code=$?
  show=
  [ "$code" -eq 0 ] || fail "$*: ended with $code after Escape, not 0"
}
shown_then_escape show cow.obj
# The model dropped onto meshtool.exe: its entry is made, so the program starts at once.
shown_then_escape cow.obj
echo "meshtool.exe show: the model shown in the Windows program, ended 0 after Escape, also when dropped"
