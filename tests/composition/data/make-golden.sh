#!/usr/bin/env bash
# Makes the frame tests' test card (TestCard.png, here) and a candidate for
# their golden image: the test card through the composition executable at the
# published defaults, written to the build folder. The candidate replaces
# Golden.png only after review: look at it, and check it against the frame
# tests' properties (the card's size, the same output for the same frame, the
# blurs and colour changes that the effect makes).
#
# usage: make-golden.sh [BUILD_FOLDER]   (default: build/release)
set -euo pipefail

data=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$data/../../.." && pwd)
build=${1:-$root/build/release}

python3 "$data/make_test_card.py" "$data/TestCard.png"
"$build/tests/composition/quabex-frame" "$data/TestCard.png" "$build/Golden.candidate.png"
echo "Review $build/Golden.candidate.png; once it is right, copy it to $data/Golden.png."
