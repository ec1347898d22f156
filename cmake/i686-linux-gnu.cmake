# Cross-compiles for Linux on 32-bit x86 (i686) with Debian's g++-i686-linux-gnu;
# the tests run under qemu-i386 from Debian's qemu-user, or natively on an x86-64 host:
#   cmake -S . -B build/test-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(HEX_CROSS_TRIPLE i686-linux-gnu)
set(HEX_CROSS_PROCESSOR i686)
set(HEX_CROSS_QEMU qemu-i386)
# An x86-64 kernel runs 32-bit x86 programs itself: there they start through the target's own
# loader, since qemu-i386 (7.2) hangs in the child of every fork of a 32-bit x86 program.
if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(HEX_CROSS_LOADER /usr/i686-linux-gnu/lib/ld-linux.so.2)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
