# Shared by the Windows cross toolchains, which set mingw_target (the compilers' prefix) and
# mingw_suffix (the threading variant in their names, or nothing) first. The tests then run
# under Wine; see the windows presets.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER ${mingw_target}-gcc${mingw_suffix})
set(CMAKE_CXX_COMPILER ${mingw_target}-g++${mingw_suffix})
set(CMAKE_RC_COMPILER ${mingw_target}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
