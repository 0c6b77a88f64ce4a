# Cross-compiling for 32-bit ARM Linux, hard float (Debian's armhf: ARMv7, the
# Raspberry Pi 2 and later with a 32-bit system). Tested under qemu as a
# Cortex-A7, the Pi 2's core.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CHTBCN_CROSS_TRIPLE arm-linux-gnueabihf)
set(CHTBCN_DEBIAN_ARCHITECTURE armhf)
set(CHTBCN_QEMU qemu-arm-static -cpu cortex-a7)
# 64-bit file offsets and times: a folder's entry positions on ext4 do not fit
# 32 bits (a listing fails with EOVERFLOW), and the clock passes 2038.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
