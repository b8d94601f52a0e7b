#!/usr/bin/env bash
# meshtool.exe under Wine against the Linux tool's pinned outputs: every case of the recorded table
# (tests/tools/outputs/expected.txt) gives the same output and the same bytes, imports, checks,
# info, shapes and ramps alike; OUT that is IN is refused with IN untouched; a model whose name is
# outside the ANSI code page is imported and checked.
#   meshtool_exe_test.sh MESHTOOL_EXE   (WINEPREFIX and the other Wine settings from the caller)
set -uo pipefail
exe=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
outputs=$here/../outputs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# The tool as record.sh runs it; Windows line ends are dropped, the Linux tool writes none. A run
# that Wine itself broke off (its server went away while the program started, which other tests in
# the same prefix can cause) is run again.
cat >"$work/meshtool" <<EOF
#!/bin/sh
for attempt in 1 2 3; do
  wine "$exe" "\$@" >"$work/stdout.raw" 2>"$work/stderr.raw"
  code=\$?
  grep -q '^wine client error' "$work/stderr.raw" || break
done
tr -d '\r' <"$work/stdout.raw"
tr -d '\r' <"$work/stderr.raw" >&2
exit \$code
EOF
chmod +x "$work/meshtool"

# The cases of a record that both systems must give alike: every one but those of a ramp named
# nul.txt, which on Windows is the device NUL: no file can have that name there.
comparable() { awk '/^### /{keep = ($0 !~ /nul\.txt/)} keep' "$1"; }
"$outputs/record.sh" "$work/meshtool" >"$work/record.txt"
if ! diff -a <(comparable "$outputs/expected.txt") <(comparable "$work/record.txt") >"$work/record.diff"; then
  fail "the outputs differ from the Linux tool's (< Linux, > Windows):"
  head -n 60 "$work/record.diff"
fi
for kind in import check info make ramp; do
  [ "$(comparable "$work/record.txt" | grep -ac "^### meshtool $kind ")" -gt 0 ] || fail "the record holds no $kind"
done

cd "$work" || exit 2
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n' >tetra.obj

cp tetra.obj tetra.kept
for out in tetra.obj ./TETRA.OBJ; do
  "$work/meshtool" import tetra.obj "$out" >/dev/null 2>errors
  code=$?
  [ "$code" -eq 1 ] || fail "import tetra.obj $out exited $code, not 1"
  grep -qxF "meshtool: cannot write '$out': it is the same file as the input 'tetra.obj'" errors ||
    fail "import tetra.obj $out: $(cat errors)"
  cmp -s tetra.obj tetra.kept || fail "import tetra.obj $out changed tetra.obj"
done

name="bóx ボックス"
cp tetra.obj "$name.obj"
"$work/meshtool" import tetra.obj plain.txt >/dev/null 2>&1 || fail "import tetra.obj failed"
"$work/meshtool" import "$name.obj" "$name.txt" >/dev/null 2>errors || fail "import '$name.obj': $(cat errors)"
cmp -s plain.txt "$name.txt" || fail "'$name.txt' is not the model tetra.obj gives"
"$work/meshtool" check "$name.txt" >checked 2>&1 || fail "check '$name.txt': $(cat checked)"
grep -qxF "$name.txt: ok, the program draws all 4 triangles" checked || fail "check '$name.txt': $(cat checked)"

[ $failed -eq 0 ] && echo "meshtool.exe: the outputs, the refusals and the name agree with the Linux tool"
exit $failed
