#!/usr/bin/env bash
# The program's folders, and meshtool's, depend one way: each may include only the folders listed after it.
# Prints every include that reaches up or sideways, and fails if there is one.
cd "$(dirname "$0")/.." || exit 2
allowed=(app:render,data,state,runtime,platform render:data,state,runtime,platform
         data:state,runtime,platform state:platform runtime:platform platform:platform)
status=0
for rule in "${allowed[@]}"; do
  folder=${rule%%:*}
  while IFS=: read -r file target; do
    [[ ",$folder,${rule#*:}," == *",$target,"* ]] || { echo "$file includes $target/"; status=1; }
  done < <(grep -rHoE '^#include "[a-z_]+/' "$folder" | sed -E 's/#include "([a-z_]+)\//\1/')
done

# meshtool's folders likewise: commands -> import -> mesh -> program -> support.
tool=tools/meshtool
allowed=(commands:commands,import,mesh,program,support import:import,mesh,program,support
         mesh:mesh,program,support program:program,support support:support)
for rule in "${allowed[@]}"; do
  folder=${rule%%:*}
  while IFS=: read -r file target; do
    [[ ",${rule#*:}," == *",$target,"* ]] || { echo "$file includes $tool/$target/"; status=1; }
  done < <(grep -rHoE "^#include \"$tool/[a-z_]+/" "$tool/$folder" | sed -E "s|#include \"$tool/([a-z_]+)/|\1|")
done
exit $status
