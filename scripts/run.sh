#!/usr/bin/env bash
# The main job: builds everything, then runs the effect on an image through
# the command-line FFGL host and the plug-in bundle, and writes the result:
#   scripts/run.sh [INPUT.png [OUTPUT.png]]
# By default the input is the project's test card (samples/test-card.png)
# and the result goes to build/release/test-card-processed.png.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
input=${1:-"$root/samples/test-card.png"}
output=${2:-"$root/build/release/test-card-processed.png"}
"$root/scripts/setup.sh" release
build="$root/build/release"
for made in "$build/ffglhost" "$build/ffglplugin.bundle/Contents/MacOS/ffglplugin" \
            "$build/ffglplugin.bundle/Contents/MacOS/ffglplugin-composition"; do
  if [ ! -x "$made" ]; then
    echo "The build did not make $made." >&2
    exit 1
  fi
done
"$build/ffglhost" "$build/ffglplugin.bundle" "$input" "$output"
echo "The processed image is $output"
