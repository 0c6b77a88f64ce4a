#!/usr/bin/env bash
# Builds with warnings as errors and runs every test; then again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

# The fuzz targets, each for a bounded time from the seeds in fuzz/corpus.
seconds=${CHTBCN_FUZZ_SECONDS:-60}
echo "=== fuzz build"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCHTBCN_FUZZ=ON \
  -DCHTBCN_TESTS=OFF -DCHTBCN_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/fuzz -j "$jobs"
echo "=== fuzz, ${seconds} s a target"
found=0
pids=()
for target in read_entry file_names whole_run; do
  corpus=build/fuzz/corpus-$target
  mkdir -p "$corpus"
  build/fuzz/${target}_fuzz -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build/fuzz/ "$corpus" "fuzz/corpus/$target" \
    > "build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done
for i in 0 1 2; do
  target=$(echo read_entry file_names whole_run | cut -d' ' -f$((i + 1)))
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -o 'number_of_executed_units: [0-9]*' "build/fuzz/$target.log" | cut -d' ' -f2) runs, no finding"
  else
    found=$((found + 1))
    echo "$target: FINDING"
    tail -40 "build/fuzz/$target.log"
  fi
done
[ "$found" -eq 0 ]
# run_tests DIR [JOBS]: ctest in a build directory (JOBS at once, all processors
# by default); the checks its tests skipped (their
# "SKIP: why" lines, as tests/e2e/lib.sh prints them) are kept for the summary.
skips=$(mktemp /tmp/chtbcn-skips.XXXXXX)
run_tests() {
  (cd "$1" && ctest --output-on-failure -j "${2:-$jobs}")
  awk -v build="$(basename "$1")" '/^[0-9]+\/[0-9]+ Testing: / { test = $3 }
    /^SKIP: / { print build " " test ": " substr($0, 7) }' "$1/Testing/Temporary/LastTest.log" >> "$skips"
}
# The last lines of the log: every skipped check, and how many.
skip_summary() {
  sed 's/^/skipped: /' "$skips"
  echo "=== skipped checks: $(wc -l < "$skips")"
  rm -f "$skips"
}

for variant in release sanitize; do
  dir=build/test-$variant
  flags=(-DCHTBCN_WERROR=ON -DCHTBCN_TESTS=ON)  # a missing GoogleTest stops the build
  [ "$variant" = sanitize ] && flags+=(-DCHTBCN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  echo "=== $variant build"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" > /dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests"
  run_tests "$dir"
done

# The ARM builds for the Raspberry Pi, cross-compiled, and their tests under
# qemu: the unit tests, the job suite against this machine's build, the package.
echo "=== arm builds"
started=$(date +%s)
bash scripts/build-arm.sh -DCHTBCN_WERROR=ON -DCHTBCN_TESTS=ON -DCHTBCN_HOST_BINARY="$PWD/build/test-release/chtbcn"
for arch in arm64 armhf; do
  echo "=== $arch tests, under qemu"
  run_tests "build/$arch"
done
echo "arm stage: $(($(date +%s) - started)) s"

# The Windows builds, 64-bit and 32-bit, cross-compiled, and their tests under
# Wine, each in a prefix of its architecture: the unit tests, the job on real
# trees, the console in tmux beside the Linux build, the package.
echo "=== windows builds"
started=$(date +%s)
bash scripts/deps.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 googletest unzip
wine_dir=$(mktemp -d /tmp/chtbcn-wine-run.XXXXXX)
chmod 0755 "$wine_dir"
export CHTBCN_WINEPREFIX="$wine_dir/prefix"  # made once for the whole stage, with its win32 twin
stop_wine() {
  CHTBCN_WINEARCH=win64 bash tests/windows/wine.sh --stop
  CHTBCN_WINEARCH=win32 bash tests/windows/wine.sh --stop
  rm -rf "$wine_dir"
}
trap stop_wine EXIT
# Making a prefix takes Wine tens of seconds, mostly waiting: both are made
# while the builds compile.
prefixes=()
for arch in win64 win32; do
  CHTBCN_WINEARCH=$arch bash tests/windows/wine.sh --start > "$wine_dir/start-$arch.log" 2>&1 &
  prefixes+=($!)
done
bash scripts/build-windows.sh -DCHTBCN_WERROR=ON -DCHTBCN_TESTS=ON -DCHTBCN_LINUX_BINARY="$PWD/build/test-release/chtbcn"
for pid in "${prefixes[@]}"; do wait "$pid"; done
echo "windows builds and Wine prefixes: $(($(date +%s) - started)) s"
# One suite at a time: every suite starts Wine programs in the one prefix, some
# of them dozens at once, and a wineserver crowded by the other suites has been
# seen to fail a start ("ShellExecuteEx failed") or a device's open.
for dir in windows windows32; do
  echo "=== $dir tests, under Wine"
  run_tests "build/$dir" 1
done
echo "windows stage: $(($(date +%s) - started)) s"
skip_summary
