# Cross-compiling for 64-bit ARM Linux (Debian's arm64: Raspberry Pi 3 and
# later with a 64-bit system). Tested under qemu as a Cortex-A53, the Pi 3's core.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CHTBCN_CROSS_TRIPLE aarch64-linux-gnu)
set(CHTBCN_DEBIAN_ARCHITECTURE arm64)
set(CHTBCN_QEMU qemu-aarch64-static -cpu cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
