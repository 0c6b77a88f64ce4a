# Cross-compiling for 32-bit Windows with MinGW-w64: the build for the systems
# that still run DOS programs natively (NTVDM is 32-bit only). The program needs
# Windows XP (5.1) or later.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CHTBCN_MINGW_PREFIX i686-w64-mingw32)
set(CHTBCN_WINDOWS_VERSION 5.1)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
