# Cross build for IBM Z (big-endian), run under qemu:
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
# Needs g++-s390x-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BELVRAND_TARGET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
