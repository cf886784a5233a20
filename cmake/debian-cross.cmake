# Shared part of the cross toolchains: Debian's cross compiler for
# BELVRAND_TARGET (a GNU triple such as aarch64-linux-gnu), the target's
# libraries under /usr/<triple>, and qemu's user-mode emulator to run what is
# built, unless BELVRAND_TARGET_RUNS_NATIVELY says this machine runs the
# target's programs itself. The files named after a triple set the triple and
# include this one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${BELVRAND_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${BELVRAND_TARGET}-g++)

# Libraries, headers and packages come from the target's root only; programs
# (gzip, pkg-config) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${BELVRAND_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks in the target's root alone, where no optional library
# (libedit for line editing) is installed: the build machine's x86-64 ones are
# never picked up, and such features stay off.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${BELVRAND_TARGET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest, gtest_discover_tests and the tests that start the console run the
# target's programs through this, with the target's dynamic loader and
# libraries.
if(NOT BELVRAND_TARGET_RUNS_NATIVELY)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${BELVRAND_TARGET})
endif()
