# Cross-builds for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu.
# The programs run under qemu-user; CTest and the run tests start them through it.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_triplet aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
