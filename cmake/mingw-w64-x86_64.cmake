# Cross-builds for 64-bit Windows with MinGW-w64 and its default C runtime, msvcrt (Debian:
# g++-mingw-w64-x86-64-posix).
set(mingw_target x86_64-w64-mingw32)
set(mingw_suffix -posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
