# Cross build for Windows x64 with Debian's MinGW-w64 compilers, run under
# wine:
#   cmake -S . -B build-windows --toolchain cmake/x86_64-w64-mingw32.cmake
# Needs g++-mingw-w64-x86-64-posix (the -posix compilers, whose C++ threads
# the tests use) and wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BELVRAND_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BELVRAND_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BELVRAND_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${BELVRAND_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BELVRAND_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the threads library linked in: the programs
# need no MinGW DLL, only KERNEL32.dll and msvcrt.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest, gtest_discover_tests and the tests run the programs under wine.
# Give it WINEDEBUG=-all and a WINEPREFIX of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
