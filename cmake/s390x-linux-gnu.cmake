# Cross-compiles for Linux on 64-bit big-endian IBM Z (s390x) with Debian's g++-s390x-linux-gnu;
# the tests run under qemu-s390x from Debian's qemu-user:
#   cmake -S . -B build/test-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(HEX_CROSS_TRIPLE s390x-linux-gnu)
set(HEX_CROSS_PROCESSOR s390x)
set(HEX_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
