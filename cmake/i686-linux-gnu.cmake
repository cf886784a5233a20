# Cross build for 32-bit x86 (Debian's i386), run natively: an x86-64 kernel
# runs 32-bit programs, with the loader and libraries of libc6-i386 and
# lib32stdc++6. (Under qemu-i386 a forked child spins in the emulator.)
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
# Needs g++-i686-linux-gnu, libc6-i386 and lib32stdc++6.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BELVRAND_TARGET i686-linux-gnu)
set(BELVRAND_TARGET_RUNS_NATIVELY ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
