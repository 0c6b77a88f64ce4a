# What the Linux cross builds share, for Debian's cross compilers: included by
# a toolchain file that sets CHTBCN_CROSS_TRIPLE (the compilers' prefix),
# CMAKE_SYSTEM_PROCESSOR, CHTBCN_DEBIAN_ARCHITECTURE (the package's) and
# CHTBCN_QEMU (the user-mode emulator and the oldest board's processor).
# The built programs run on the build machine under qemu, called directly (no
# binfmt handler is needed).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CHTBCN_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CHTBCN_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CHTBCN_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CHTBCN_QEMU})
