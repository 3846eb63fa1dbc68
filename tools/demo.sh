#!/usr/bin/env bash
# The demo run of `make demo`: builds a synthetic firmware image and shows
# what the upgrader makes of it. Argument: the build folder.
set -euo pipefail
build=${1:-build/release}
"$build/tools/zrtool/zrtool" help
