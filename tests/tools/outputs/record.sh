#!/usr/bin/env bash
# Runs meshtool over a fixed table of commands and prints, for each, the command, its exit code,
# its standard output and error, and the bytes of every file it wrote (as a SHA-256), so that two
# builds of the tool can be compared byte for byte:
#   record.sh MESHTOOL [MODEL...]
# With no MODEL the inputs are the small models and ramps this script writes itself; each MODEL
# given is imported with every option set of the table instead, and what the import wrote checked.
set -uo pipefail
meshtool=$(realpath "$1")
shift
models=()
for model in "$@"; do
    models+=("$(realpath "$model")")
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# One case: the arguments after "meshtool", run in a fresh folder holding the inputs.
run() {
    rm -rf out && mkdir out
    echo "### meshtool $*"
    (cd out && "$meshtool" "$@" >../stdout 2>../stderr </dev/null)
    echo "exit: $?"
    echo "--- stdout"; cat stdout
    echo "--- stderr"; cat stderr
    (cd out && find . -type f -print0 | sort -z | xargs -0r sha256sum)
}

import_cases() {
    local model=$1
    cp "$model" out-model 2>/dev/null
    for options in "" "--up z --turn 30" "--up -x --no-fit" "--normals smooth --crease 40" "--normals flat" \
                   "--normals file" "--max-triangles 40" "--radius 2 --turn -90" "--up z --turn 30 --tilt 45"; do
        # shellcheck disable=SC2086
        run import $options "$model" m.txt
    done
    run check "$model"
    run info "$model"
    "$meshtool" import "$model" imported.txt >/dev/null 2>&1 && { run check ../imported.txt; run info ../imported.txt; }
}

if [ ${#models[@]} -gt 0 ]; then
    for model in "${models[@]}"; do
        import_cases "$model"
    done
    exit 0
fi

# Models in other formats: a cube of edge 2 about (1, 2, 3), its last face wound the wrong way.
cat >cube.obj <<'OBJ'
# cube
v 0 1 2
v 2 1 2
v 2 3 2
v 0 3 2
v 0 1 4
v 2 1 4
v 2 3 4
v 0 3 4
f 1 4 3 2
f 5 6 7 8
f 1 2 6 5
f 2 3 7 6
f 3 4 8 7
f 1 5 8 4
l 1 7
OBJ
cat >cube.off <<'END_OFF'
OFF
8 6 0
0 1 2
2 1 2
2 3 2
0 3 2
0 1 4
2 1 4
2 3 4
0 3 4
4 0 3 2 1
4 4 5 6 7
4 0 1 5 4
4 1 2 6 5
4 2 3 7 6
4 0 4 7 3
END_OFF
cat >tetra.ply <<'PLY'
ply
format ascii 1.0
element vertex 4
property float x
property float y
property float z
property float nx
property float ny
property float nz
element face 4
property list uchar int vertex_indices
end_header
0 0 0 -1 -1 -1
1 0 0 1 0 0
0 1 0 0 1 0
0 0 1 0 0 1
3 0 2 1
3 0 1 3
3 0 3 2
3 1 2 3
PLY
cat >strip.ply <<'PLY'
ply
format ascii 1.0
element vertex 6
property float x
property float y
property float z
element tristrips 1
property list int int vertex_indices
end_header
0 0 0
1 0 0
0 1 0
1 1 0
0 2 0
1 2 0
6 0 1 2 3 4 5
PLY
printf 'solid t\n' >tri.stl
for f in "0 0 1|0 0 0|1 0 0|0 1 0" "0 0 1|1 0 0|1 1 0|0 1 0" "0 0 0|0 0 0|1 0 0|1 0 0"; do
    IFS='|' read -r n a b c <<<"$f"
    printf ' facet normal %s\n  outer loop\n   vertex %s\n   vertex %s\n   vertex %s\n  endloop\n endfacet\n' "$n" "$a" "$b" "$c" >>tri.stl
done
printf 'endsolid t\n' >>tri.stl
cat >zup_cm.dae <<'DAE'
<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="bar" name="bar"><mesh>
      <source id="bar-p"><float_array id="bar-pa" count="24">0 0 0 1 0 0 1 1 0 0 1 0 0 0 4 1 0 4 1 1 4 0 1 4</float_array>
        <technique_common><accessor source="#bar-pa" count="8" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="bar-v"><input semantic="POSITION" source="#bar-p"/></vertices>
      <triangles count="12"><input semantic="VERTEX" source="#bar-v" offset="0"/>
        <p>0 2 1 0 3 2 4 5 6 4 6 7 0 1 5 0 5 4 1 2 6 1 6 5 2 3 7 2 7 6 3 0 4 3 4 7</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes><visual_scene id="s"><node id="n"><matrix>1 0 0 2 0 1 0 0 0 0 1 0 0 0 0 1</matrix>
    <instance_geometry url="#bar"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>
DAE
printf 'not a model\n' >notes.txt
: >empty.obj

for model in cube.obj cube.off tetra.ply strip.ply tri.stl zup_cm.dae; do
    import_cases "../$model"
done
run import ../notes.txt m.txt
run import ../empty.obj m.txt
run import ../cube.obj ../cube.obj

# Model files of the program's own, made and checked.
run make sphere s.txt
run make sphere --segments 7 --rings 3 s.txt
run make torus --segments 9 --sides 5 --minor 0.3 t.txt
run make knot k.txt
run make knot --p 3 --q 5 --segments 200 --sides 7 --tube 0.1 k.txt
"$meshtool" make torus --segments 9 --sides 5 torus.txt >/dev/null
head -c 2 torus.txt >short2.txt
head -c 1000 torus.txt >short.txt
{ cat torus.txt; printf 'tail'; } >tail.txt
printf '\377\377\377\377' >negative.txt
printf '\0\0\0\0' >zero.txt
printf '\0\0\0\1' >huge.txt
for file in torus.txt short2.txt short.txt tail.txt negative.txt zero.txt huge.txt cube.obj notes.txt; do
    run info "../$file"
    run check "../$file"
    run check --strict "../$file"
done

# Ramps.
run ramp make r.txt
run ramp make --bands 0.2:13,0.45:9,0.7:7,1.0:3 r.txt
run ramp make --bands 0.1,0.9 r.txt
printf '0.2\n0.5\n0.8\n' >lf.txt
printf '0.2\r\n-.25\r\n2.5E-1x\r\nabc\r\n1.5\r\n\r\n\r\n' >mixed.txt
printf '0.3\r0.6\r\0\r0.9' >nul.txt
"$meshtool" ramp make --bands 0.2:13,0.45:9,0.7:7,1.0:3 background.txt >/dev/null
for ramp in lf.txt mixed.txt nul.txt background.txt notes.txt missing.txt; do
    run ramp info "../$ramp"
    run ramp info --strict "../$ramp"
done

# The command line: help, and arguments refused.
for help in "--help" "make --help" "make sphere --help" "make torus --help" "make knot --help" "info --help" \
            "check --help" "ramp --help" "ramp make --help" "ramp info --help" "import --help" "frobnicate"; do
    # shellcheck disable=SC2086
    run $help
done
for bad in "" "make" "make cone x.txt" "make sphere --segments 2 x.txt" "make sphere --segments 3 --segments 4 x.txt" \
           "make knot --p 2 --q 4 x.txt" "make knot --tube 0.6 x.txt" "make torus --minor abc x.txt" "check" \
           "check a b" "ramp" "ramp make --bands 0.5:31 x.txt" "ramp make --bands 2 x.txt" \
           "import --crease 200 ../cube.obj x.txt" "import --up w ../cube.obj x.txt" "import --radius 0 ../cube.obj x.txt" \
           "import --radius 1 --no-fit ../cube.obj x.txt" "import --normals curved ../cube.obj x.txt" \
           "import --max-triangles -3 ../cube.obj x.txt" "import --memory-limit 3Q ../cube.obj x.txt" \
           "import --time-limit 0 ../cube.obj x.txt" "import ../cube.obj" "import --turn 1e999 ../cube.obj x.txt"; do
    # shellcheck disable=SC2086
    run $bad
done
