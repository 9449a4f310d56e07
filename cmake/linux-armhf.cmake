# Cross-builds for Linux on 32-bit ARM (hard float) with Debian's g++-arm-linux-gnueabihf.
# The programs run under qemu-user; CTest and the run tests start them through it.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(cross_triplet arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
