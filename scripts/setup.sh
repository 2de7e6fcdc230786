#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds one
# flavour of the project into build/<flavour>:
#   release   optimised with debug information (the default)
#   sanitize  AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      ThreadSanitizer; builds only the concurrency tests
# ZEM_JOBS caps the parallel compile jobs (default: all cores).
# Further arguments are passed to `cmake --build` (for instance --target NAME).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libjson-c-dev libzmq3-dev libxml2-dev libicu-dev libpng-dev
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  locales tzdata  # locale sources for localedef and zone data: the date-time tests need both
  ffmpeg  # the peer that the frames benchmark runs the effect against
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

case "$flavour" in
  release) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_SANITIZE=) ;;
  sanitize) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_SANITIZE=address,undefined) ;;
  tsan) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_SANITIZE=thread) ;;
  *) echo "usage: $0 [release|sanitize|tsan] [cmake --build arguments]" >&2; exit 2 ;;
esac
if [ "$flavour" = tsan ] && [ $# -eq 0 ]; then
  set -- --target concurrency-tests
fi

build="$root/build/$flavour"
cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" --parallel "${ZEM_JOBS:-$(nproc)}" "$@"
