# Cross-compiling for Windows with MinGW-w64 (Debian's posix-thread flavour), for
# the architecture and the oldest Windows (CHTBCN_WINDOWS_VERSION, "5.1") that
# the including toolchain file names. The built programs run on the build
# machine under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION ${CHTBCN_WINDOWS_VERSION})

# The headers declare no call that this Windows lacks, so none can be used by
# mistake; the programs' headers declare the version they need, which the
# loader of an older one refuses.
string(REPLACE "." ";" CHTBCN_WINDOWS_VERSION_PARTS ${CHTBCN_WINDOWS_VERSION})
list(GET CHTBCN_WINDOWS_VERSION_PARTS 0 CHTBCN_WINDOWS_MAJOR)
list(GET CHTBCN_WINDOWS_VERSION_PARTS 1 CHTBCN_WINDOWS_MINOR)
math(EXPR CHTBCN_WINNT "${CHTBCN_WINDOWS_MAJOR} * 256 + ${CHTBCN_WINDOWS_MINOR}" OUTPUT_FORMAT HEXADECIMAL)
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=${CHTBCN_WINNT} -DWINVER=${CHTBCN_WINNT}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--major-subsystem-version,${CHTBCN_WINDOWS_MAJOR},--minor-subsystem-version,${CHTBCN_WINDOWS_MINOR},--major-os-version,${CHTBCN_WINDOWS_MAJOR},--minor-os-version,${CHTBCN_WINDOWS_MINOR}")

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
# (one prefix per architecture, an unprivileged user when started as root).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine.sh)
