# Shared by the toolchain files of Linux targets other than this machine's: Debian's cross
# compiler for HEX_CROSS_TRIPLE, the target's libraries in /usr/HEX_CROSS_TRIPLE, and
# qemu-user's HEX_CROSS_QEMU (Debian's qemu-user) as CTest's emulator when it is installed.
# The test helpers start the tools through the same emulator, since a program under qemu-user
# cannot start another foreign program by itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${HEX_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${HEX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HEX_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${HEX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# HEX_CROSS_LOADER, where a target sets it: on a host whose kernel runs the target's programs
# itself, the target's own loader starts them instead of qemu-user.
find_program(HEX_QEMU NAMES ${HEX_CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(HEX_CROSS_LOADER AND EXISTS "${HEX_CROSS_LOADER}")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HEX_CROSS_LOADER} --library-path /usr/${HEX_CROSS_TRIPLE}/lib)
elseif(HEX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HEX_QEMU} -L /usr/${HEX_CROSS_TRIPLE})
endif()
