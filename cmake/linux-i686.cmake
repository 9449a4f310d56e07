# Cross-builds for Linux on 32-bit x86 with Debian's g++-i686-linux-gnu.
# The programs run under qemu-user; CTest and the run tests start them through it.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(cross_triplet i686-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
