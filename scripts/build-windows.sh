#!/usr/bin/env bash
# Cross-compiles chtbcn for Windows with MinGW-w64, both builds side by side from
# the same sources, each with its tests, and packs each one's ZIP:
#   build/windows/    64-bit: chtbcn.exe, chtbcn-1.0-win64.zip
#   build/windows32/  32-bit: chtbcn.exe, chtbcn-1.0-win32.zip
# Extra arguments go to CMake's configuration of both (-DCHTBCN_WERROR=ON,
# -DCHTBCN_TESTS=OFF, ...). The tests run under Wine, 64-bit and 32-bit (wine32
# comes from Debian's i386 architecture, which deps.sh adds); with
# -DCHTBCN_TESTS=OFF only the compilers are installed and the ZIPs hold the same.
set -eu
cd "$(dirname "$0")/.."
# The compilers; and, unless the tests are off, what they run on: Wine, 64-bit
# and 32-bit (wine32 from Debian's i386 architecture), GoogleTest's sources and unzip.
tools=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix)
case " $* " in
  *" -DCHTBCN_TESTS=OFF "*) tools=(--build-only "${tools[@]}") ;;
  *) tools+=(wine wine64 wine32:i386 googletest unzip) ;;
esac
bash scripts/deps.sh "${tools[@]}"
builds=("windows mingw-w64-x86_64 win64" "windows32 mingw-w64-i686 win32")
for build in "${builds[@]}"; do
  read -r dir toolchain _ <<< "$build"
  cmake -S . -B "build/$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
done
# Both at once: the link-time optimisation of one overlaps the other's compiles.
pids=()
for build in "${builds[@]}"; do
  read -r dir _ _ <<< "$build"
  cmake --build "build/$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" > "build/$dir.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!builds[@]}"; do
  read -r dir _ _ <<< "${builds[$i]}"
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "=== build/$dir failed:"
    tail -60 "build/$dir.log"
  fi
done
[ "$failed" -eq 0 ]
for build in "${builds[@]}"; do
  read -r dir _ kind <<< "$build"
  (cd "build/$dir" && cpack -G ZIP > /dev/null)
  echo "build/$dir/chtbcn.exe: $(stat -c %s "build/$dir/chtbcn.exe") bytes; build/$dir/chtbcn-1.0-$kind.zip"
done
