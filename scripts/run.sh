#!/usr/bin/env bash
# The main job: builds everything and starts the composition executable, in
# the plug-in's bundle, with --help.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" release
program="$root/build/release/ffglplugin.bundle/Contents/MacOS/ffglplugin-composition"
if [ ! -x "$program" ]; then
  echo "The build did not make $program." >&2
  exit 1
fi
exec "$program" --help
