# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian's posix-thread flavour).
# The built programs run on the build machine under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CHTBCN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CHTBCN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CHTBCN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CHTBCN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${CHTBCN_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${CHTBCN_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${CHTBCN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the Windows programs under Wine, through the project's wrapper
# (one prefix, an unprivileged user when started as root).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine.sh)
