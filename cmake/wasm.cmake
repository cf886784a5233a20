# The WebAssembly build (cmake/wasm32-wasi.cmake): belvrand.wasm at the top
# of the build tree.

# No debug sections in the program.
target_link_options(belvrand PRIVATE LINKER:--strip-debug)

# node belvrand.mjs runs belvrand.wasm on the standard streams, through the
# runner that also runs the tests' programs (CMAKE_CROSSCOMPILING_EMULATOR).
foreach(file belvrand.mjs wasi_runner.mjs)
  configure_file(${CMAKE_SOURCE_DIR}/src/wasm/${file}
                 ${CMAKE_BINARY_DIR}/${file} COPYONLY)
endforeach()
