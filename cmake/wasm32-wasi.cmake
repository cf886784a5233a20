# Build for WebAssembly (wasm32-wasi) with Debian's clang and its WASI
# libraries, run under node:
#   cmake -S . -B build-wasm --toolchain cmake/wasm32-wasi.cmake
# Needs clang-16, lld-16, wasi-libc, libc++-16-dev-wasm32,
# libc++abi-16-dev-wasm32, libclang-rt-16-dev-wasm32 and nodejs.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# Platform/WASI.cmake beside this file: CMake has none of its own.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(BELVRAND_TARGET wasm32-wasi)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${BELVRAND_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${BELVRAND_TARGET})

# Only the WASI headers: clang would also search the build machine's
# /usr/include. libc++'s headers come first, then clang's own, then the C
# library's, as a WASI sysroot orders them.
set(wasi_include /usr/include/${BELVRAND_TARGET})
set(CMAKE_C_FLAGS_INIT "-nostdlibinc -idirafter ${wasi_include}")
set(CMAKE_CXX_FLAGS_INIT
    "-nostdlibinc -isystem ${wasi_include}/c++/v1 -idirafter ${wasi_include}")
# The C++ library is built without exceptions; nothing asks for run-time
# types, and without them no type_info is linked. Bulk memory makes each
# frame's copy one instruction.
string(APPEND CMAKE_CXX_FLAGS_INIT " -fno-exceptions -fno-rtti -mbulk-memory")
string(APPEND CMAKE_C_FLAGS_INIT " -mbulk-memory")

# Linked without the compile flags: given -O, clang runs any wasm-opt on PATH
# over the program, and an older one refuses its sign-extension and
# bulk-memory instructions. The target is given again for the link alone.
set(CMAKE_C_LINK_EXECUTABLE
    "<CMAKE_C_COMPILER> --target=${BELVRAND_TARGET} <CMAKE_C_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> --target=${BELVRAND_TARGET} <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")

# Nothing of the build machine is found: libraries, headers and packages only
# under the WASI root, programs (node, gzip) the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/lib/${BELVRAND_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, gtest_discover_tests and the tests run the programs under node,
# through the runner that the launcher belvrand.mjs uses: its copy in the
# build tree (cmake/wasm.cmake), beside the list of the page's functions
# that it reads.
set(CMAKE_CROSSCOMPILING_EMULATOR node ${CMAKE_BINARY_DIR}/wasi_runner.mjs)
