# Cross-compiling for 64-bit Windows with MinGW-w64. The program needs Windows XP
# x64 (5.2), the first 64-bit Windows for these processors, or later.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CHTBCN_MINGW_PREFIX x86_64-w64-mingw32)
set(CHTBCN_WINDOWS_VERSION 5.2)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
