#!/usr/bin/env bash
# Cross-compiles chtbcn for 64-bit Windows with MinGW-w64 into build/windows/chtbcn.exe
# (with its tests) and packs build/windows/chtbcn-1.0-win64.zip. Extra arguments go to
# CMake's configuration (-DCHTBCN_WERROR=ON, -DCHTBCN_TESTS=OFF, ...).
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++-mingw-w64-x86-64-posix wine wine64 googletest unzip
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
cmake --build build/windows -j "$(nproc)"
(cd build/windows && cpack -G ZIP > /dev/null)
echo "build/windows/chtbcn.exe: $(stat -c %s build/windows/chtbcn.exe) bytes"
echo "build/windows/chtbcn-1.0-win64.zip"
