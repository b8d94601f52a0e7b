#!/usr/bin/env bash
# meshtool.exe's memory limit under Wine, which does not enforce a job's memory limit: a small glTF
# that instances one triangle 4000 x 4000 times is refused by the child's own count of what it
# allocates, with the limit named and OUT as it was; the same file with 4 x 4 instances imports
# (as one triangle: the instances coincide).
#   meshtool_memory_test.sh MESHTOOL_EXE   (WINEPREFIX and the other Wine settings from the caller)
set -uo pipefail
exe=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
cd "$work" || exit 2

# A glTF whose root has `count` children that are all one node, which has `count` children that are
# all the node of the triangle's mesh.
instances() {
  local children
  children=$(printf '1, %.0s' $(seq "$1"))
  local grandchildren
  grandchildren=$(printf '2, %.0s' $(seq "$1"))
  cat <<JSON
{"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
 "nodes": [{"children": [${children%, }]}, {"children": [${grandchildren%, }]}, {"mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                "min": [0, 0, 0], "max": [1, 1, 0]}],
 "bufferViews": [{"buffer": 0, "byteLength": 36}],
 "buffers": [{"byteLength": 36,
              "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]}
JSON
}
instances 4000 >many.gltf
instances 4 >few.gltf
echo "the model before" >out.txt
cp out.txt out.kept

started=$SECONDS
timeout 120 wine "$exe" import --memory-limit 256M many.gltf out.txt >/dev/null 2>errors
code=$?
tr -d '\r' <errors >message
[ "$code" -eq 1 ] || fail "import of $(stat -c %s many.gltf) bytes instancing 16 million triangles exited $code, not 1: $(cat message)"
grep -qxF "meshtool: reading 'many.gltf' needs more memory than the limit of 256 MiB (--memory-limit SIZE sets another)" message ||
  fail "the refusal does not name the limit: $(cat message)"
cmp -s out.txt out.kept || fail "the refused import changed OUT"
[ "$(ls)" = "$(printf '%s\n' errors few.gltf many.gltf message out.kept out.txt)" ] || fail "the refused import left files: $(ls)"
echo "refused in $((SECONDS - started)) s"

timeout 120 wine "$exe" import --memory-limit 256M few.gltf out.txt >/dev/null 2>errors || fail "few.gltf: $(tr -d '\r' <errors)"
checked=$(timeout 60 wine "$exe" check out.txt 2>&1 | tr -d '\r')
grep -qxF "out.txt: ok, the program draws its 1 triangle (1 warning)" <<<"$checked" || fail "few.gltf imported as: $checked"

[ $failed -eq 0 ] && echo "meshtool.exe: an import past the memory limit is refused under Wine with OUT kept"
exit $failed
