#!/usr/bin/env bash
# The demo run of `make demo`: builds a synthetic firmware image and shows
# what the upgrader makes of it. Argument: the build folder.
set -euo pipefail
build=${1:-build/release}
"$build/tools/zrtool/zrtool" help

# A firmware image as the upgrader would load it on START: plain, zipped,
# and one the upgrader refuses.
demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/zr-demo.XXXXXX")
trap 'rm -rf "$demo_dir"' EXIT
mkimage="$build/tools/mkimage/zr-mkimage"
zrtool="$build/tools/zrtool/zrtool"
"$mkimage" -o "$demo_dir/ZRM_v2.15_demo.bin" --size 3M --fill random --demo
"$mkimage" -o "$demo_dir/demo.zip" --size 3M --demo --zip ZRM_v2.15_demo.bin
"$mkimage" -o "$demo_dir/wrong.bin" --size 64K --fill zero --mmi ZRM_v2.15_ML_KQ
for image in ZRM_v2.15_demo.bin demo.zip wrong.bin; do
  echo
  echo "== zrtool image-info $image"
  "$zrtool" image-info "$demo_dir/$image" || echo "(exit code $?)"
done
echo
echo "== zrtool image-info --json demo.zip"
"$zrtool" image-info --json "$demo_dir/demo.zip"
