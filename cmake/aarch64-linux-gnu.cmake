# Cross-compiles for Linux on 64-bit ARM (aarch64) with Debian's g++-aarch64-linux-gnu;
# the tests run under qemu-aarch64 from Debian's qemu-user:
#   cmake -S . -B build/test-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(HEX_CROSS_TRIPLE aarch64-linux-gnu)
set(HEX_CROSS_PROCESSOR aarch64)
set(HEX_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
