#!/usr/bin/env bash
# Regenerates every demo model with Blender and points its level at the new meshes.
# The generated glTF files are committed: the game, its tests and CI never need Blender.
#   scripts/make_models.sh            every model
#   scripts/make_models.sh radio      only models/radio.py
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Blender's glTF exporter needs numpy, which Blender's package only recommends.
if ! command -v blender >/dev/null || ! dpkg -s python3-numpy >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends blender \
    python3-numpy
fi

# model script, level folder, the model's root object in the level
models=(
  "radio workbench /Radio"
  "torch torch /"
  "desk_fan desk_fan /"
  "mixer mixer /Mixer"
)
for entry in "${models[@]}"; do
  read -r script level root <<<"$entry"
  if [ $# -gt 0 ] && [[ ! " $* " =~ " $script " ]]; then continue; fi
  [ -f "$top/models/$script.py" ] || continue
  out="$top/levels/$level/$script.gltf"
  echo "== $script -> levels/$level/$script.gltf"
  blender -b --factory-startup -P "$top/models/$script.py" -- "$out" >"/tmp/make_models_$script.log" 2>&1 ||
    { tail -30 "/tmp/make_models_$script.log"; exit 1; }
  python3 "$top/models/lib/sync_level.py" "$top/levels/$level" "$out" "$root"
done

# The rooms the levels stand in, shared through levels/common/ (a level picks one with
# its "model" key), and the guns and launchers of the weapon bar.
for room in workshop kitchen weapons; do
  if [ $# -gt 0 ] && [[ ! " $* " =~ " $room " ]]; then continue; fi
  echo "== $room -> levels/common/$room.gltf"
  blender -b --factory-startup -P "$top/models/$room.py" -- "$top/levels/common/$room.gltf" \
    >"/tmp/make_models_$room.log" 2>&1 || { tail -30 "/tmp/make_models_$room.log"; exit 1; }
done

# Models whose scripts write their level's files themselves (the meshes, and for some the
# level's scene.json and pictures), each into levels/<name>/.
for script in toy_car runway_plane lift_lobby kitchen_counter espresso_machine crates \
  electronics_desk greenhouse garden_pond glass_lift; do
  if [ $# -gt 0 ] && [[ ! " $* " =~ " $script " ]]; then continue; fi
  echo "== $script -> levels/$script/"
  blender -b --factory-startup -P "$top/models/$script.py" >"/tmp/make_models_$script.log" 2>&1 ||
    { tail -30 "/tmp/make_models_$script.log"; exit 1; }
done
