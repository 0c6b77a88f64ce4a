#!/usr/bin/env bash
# Cross-compiles chtbcn for ARM Linux (the Raspberry Pi) with Debian's cross
# compilers: build/arm64/ (aarch64-linux-gnu) and build/armhf/
# (arm-linux-gnueabihf), each with the program `chtbcn`, its tests and the
# package chtbcn_1.0_<arch>.deb. Extra arguments go to CMake's configuration of
# both (-DCHTBCN_WERROR=ON, -DCHTBCN_TESTS=OFF, ...).
set -eu
cd "$(dirname "$0")/.."
# The cross compilers; and, unless the tests are off, qemu and GoogleTest's sources.
tools=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf)
case " $* " in
  *" -DCHTBCN_TESTS=OFF "*) tools=(--build-only "${tools[@]}") ;;
  *) tools+=(qemu-user-static googletest) ;;
esac
bash scripts/deps.sh "${tools[@]}"
for arch in arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf; do
  dir=build/${arch%%:*}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/${arch#*:}.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
  cmake --build "$dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
  (cd "$dir" && cpack -G DEB > /dev/null)
  echo "$dir/chtbcn: $(stat -c %s "$dir/chtbcn") bytes"
  echo "$dir/chtbcn_1.0_${arch%%:*}.deb"
done
