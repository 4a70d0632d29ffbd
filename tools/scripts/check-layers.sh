#!/usr/bin/env bash
# check-layers.sh: the engine is a stack of layers, each of which may include only itself and the layers below
# it: packet, tasks, messages, monitor, devicetasks (lowest first). Around it, the service frame (common/) knows
# neither program, the engine knows neither program, and the two programs (plcnet/, device/) know nothing of each
# other. An include that breaks a rule fails the check with the file, the line and the rule, so a wrong-way
# include never lands.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
layers=(packet tasks messages monitor devicetasks)

rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

status=0
for layer in "${layers[@]}"; do
  own=$(rank "$layer")
  while IFS=: read -r file line included; do
    target=$(sed -E 's|.*"engine/([a-z]+)/.*|\1|' <<< "$included")
    if [ "$(rank "$target")" -gt "$own" ]; then
      echo "${file#"$top"/}:$line: engine/$layer includes engine/$target, a layer above it" >&2
      status=1
    fi
  done < <(grep -rnE '^#include "engine/[a-z]+/' "$top/engine/$layer" || true)
done
# folder: the folders its code may not include from.
forbidden=("common:engine plcnet device" "engine:plcnet device" "plcnet:device" "device:engine plcnet")
for rule in "${forbidden[@]}"; do
  folder=${rule%%:*}
  for other in ${rule#*:}; do
    while IFS=: read -r file line _; do
      echo "${file#"$top"/}:$line: $folder/ includes $other/, which it may not know" >&2
      status=1
    done < <(grep -rnE "^#include \"$other/" "$top/$folder" || true)
  done
done
if [ "$status" -eq 0 ]; then
  echo "layers: every include points down the stack (${layers[*]}) and no folder reaches into another program"
fi
exit "$status"
