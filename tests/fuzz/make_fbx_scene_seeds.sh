#!/usr/bin/env bash
# Makes the seed corpus of fuzz_fbx_scene: small scenes exported by Assimp as ASCII FBX, comments
# stripped. Run from anywhere; needs assimp-utils.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > tiny.bvh <<'BVH'
HIERARCHY
ROOT Hips
{
  OFFSET 0 0 0
  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation
  JOINT Spine
  {
    OFFSET 0 10 0
    CHANNELS 3 Zrotation Xrotation Yrotation
    End Site
    {
      OFFSET 0 5 0
    }
  }
}
MOTION
Frames: 2
Frame Time: 0.033333
0 90 0 0 0 0 0 0 0
1 90 0 10 0 0 0 5 0
BVH
printf 'newmtl Paint\nKd 0.5 0.25 0.125\nNs 32\nmap_Kd paint.bmp\n' > quad.mtl
printf 'mtllib quad.mtl\no Quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nusemtl Paint\nf 1/1/1 2/2/1 3/3/1 4/4/1\n' > quad.obj
assimp export tiny.bvh skeleton.fbx -ffbxa >/dev/null
assimp export quad.obj quad.fbx -ffbxa >/dev/null
mkdir -p "$here/corpus/fbx_scene"
for f in skeleton quad; do
  grep -v '^;' "$f.fbx" > "$here/corpus/fbx_scene/assimp-$f.fbx"
done
