# The WebAssembly build (cmake/wasm32-wasi.cmake): belvrand.wasm at the top
# of the build tree.

# No debug sections in the program.
target_link_options(belvrand PRIVATE LINKER:--strip-debug)
