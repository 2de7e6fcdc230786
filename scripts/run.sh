#!/usr/bin/env bash
# The main job: builds everything and starts the composition executable with
# --help.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" release
program="$root/build/release/ffglplugin.bundle/Contents/MacOS/ffglplugin-composition"
if [ ! -x "$program" ]; then
  echo "ffglplugin-composition has not been written yet; everything else is built in build/release." >&2
  exit 0
fi
exec "$program" --help
