# Cross build for little-endian 64-bit POWER (Debian's ppc64el: plain char
# unsigned), run under qemu:
#   cmake -S . -B build-ppc64el --toolchain cmake/powerpc64le-linux-gnu.cmake
# Needs g++-powerpc64le-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(BELVRAND_TARGET powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
