#!/usr/bin/env bash
# Builds and runs every test: the optimised build (and its benchmarks, briefly),
# the AddressSanitizer/UndefinedBehaviorSanitizer build, and the concurrency
# tests under ThreadSanitizer. Name flavours to run only those:
#   scripts/test.sh [release] [sanitize] [tsan]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
flavours=("$@")
((${#flavours[@]})) || flavours=(release sanitize tsan)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

for flavour in "${flavours[@]}"; do
  echo "=== $flavour build"
  "$root/scripts/setup.sh" "$flavour"
  labels=()
  [ "$flavour" = tsan ] && labels=(-L concurrency)
  echo "=== $flavour tests"
  ctest --test-dir "$root/build/$flavour" --output-on-failure --parallel "${ZEM_JOBS:-$(nproc)}" "${labels[@]}"
  if [ "$flavour" = release ]; then
    echo "=== benchmarks (a brief run of each; figures are not judged)"
    cmake --build "$root/build/release" --target bench-smoke
  fi
done
