# Cross-builds for Linux on IBM Z, big-endian, with Debian's g++-s390x-linux-gnu.
# The programs run under qemu-user; CTest and the run tests start them through it.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_triplet s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
