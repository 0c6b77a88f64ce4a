#!/usr/bin/env bash
# Builds with warnings as errors and runs every test; then again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
for variant in release sanitize; do
  dir=build/test-$variant
  flags=(-DCHTBCN_WERROR=ON)
  [ "$variant" = sanitize ] && flags+=(-DCHTBCN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  echo "=== $variant build"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" > /dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
