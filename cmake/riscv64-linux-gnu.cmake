# Cross build for 64-bit RISC-V (plain char unsigned), run under qemu:
#   cmake -S . -B build-riscv64 --toolchain cmake/riscv64-linux-gnu.cmake
# Needs g++-riscv64-linux-gnu and qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BELVRAND_TARGET riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
