#!/usr/bin/env bash
# meshtool.exe under Wine against the Linux tool's pinned outputs: every import of the recorded
# table gives the same summary and the same bytes (tests/tools/outputs/expected.txt), OUT that is
# IN is refused, and a model whose name is outside the ANSI code page is imported.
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

# The tool as record.sh runs it; Windows line ends are dropped, the Linux tool writes none.
cat >"$work/meshtool" <<EOF
#!/bin/sh
wine "$exe" "\$@" >"$work/stdout.raw" 2>"$work/stderr.raw"
code=\$?
tr -d '\r' <"$work/stdout.raw"
tr -d '\r' <"$work/stderr.raw" >&2
exit \$code
EOF
chmod +x "$work/meshtool"

# The import cases of a record, each from its "### meshtool import" line to the next case.
imports() { awk '/^### /{keep = ($3 == "import")} keep' "$1"; }
"$outputs/record.sh" "$work/meshtool" >"$work/record.txt"
if ! diff <(imports "$outputs/expected.txt") <(imports "$work/record.txt") >"$work/imports.diff"; then
  fail "imports differ from the Linux tool's (< Linux, > Windows):"
  head -n 60 "$work/imports.diff"
fi
[ "$(imports "$work/record.txt" | grep -c '^### ')" -gt 0 ] || fail "the record holds no import"

cd "$work" || exit 2
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n' >tetra.obj

for out in tetra.obj ./TETRA.OBJ; do
  "$work/meshtool" import tetra.obj "$out" >/dev/null 2>errors
  code=$?
  [ "$code" -eq 1 ] || fail "import tetra.obj $out exited $code, not 1"
  grep -qxF "meshtool: cannot write '$out': it is the same file as the input 'tetra.obj'" errors ||
    fail "import tetra.obj $out: $(cat errors)"
done

name="bóx ボックス"
cp tetra.obj "$name.obj"
"$work/meshtool" import tetra.obj plain.txt >/dev/null 2>&1 || fail "import tetra.obj failed"
"$work/meshtool" import "$name.obj" "$name.txt" >/dev/null 2>errors || fail "import '$name.obj': $(cat errors)"
cmp -s plain.txt "$name.txt" || fail "'$name.txt' is not the model tetra.obj gives"

[ $failed -eq 0 ] && echo "meshtool.exe: the imports, the refusals and the name agree with the Linux tool"
exit $failed
