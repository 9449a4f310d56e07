# Cross-builds for 64-bit Windows with MinGW-w64 and the UCRT, the C runtime that Visual Studio
# and MSYS2's default environment link (Debian 13: g++-mingw-w64-ucrt64).
set(mingw_target x86_64-w64-mingw32ucrt)
set(mingw_suffix "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-cross.cmake)
