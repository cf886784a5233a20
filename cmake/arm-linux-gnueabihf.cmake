# Cross build for 32-bit Arm with hardware floating point (Debian's armhf:
# plain char unsigned, 32-bit pointers), run under qemu:
#   cmake -S . -B build-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
# Needs g++-arm-linux-gnueabihf and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BELVRAND_TARGET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
