# Cross-compiles for Linux on 32-bit ARM with hardware floating point (armhf) with Debian's
# g++-arm-linux-gnueabihf; the tests run under qemu-arm from Debian's qemu-user:
#   cmake -S . -B build/test-arm -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(HEX_CROSS_TRIPLE arm-linux-gnueabihf)
set(HEX_CROSS_PROCESSOR arm)
set(HEX_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
