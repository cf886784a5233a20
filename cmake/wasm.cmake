# The WebAssembly build (cmake/wasm32-wasi.cmake), included in place of the
# native packaging: the link of belvrand.wasm, at the top of the build tree,
# the node launcher beside it, and the page. What the browser page needs
# from the build belongs here too.

# No debug sections in the program.
target_link_options(belvrand PRIVATE LINKER:--strip-debug)

# node belvrand.mjs runs belvrand.wasm on the standard streams, through the
# runner that also runs the tests' programs (CMAKE_CROSSCOMPILING_EMULATOR),
# which takes the names of the page's functions from the page's own list.
foreach(file belvrand.mjs wasi_runner.mjs)
  configure_file(${CMAKE_SOURCE_DIR}/src/node_launcher/${file}
                 ${CMAKE_BINARY_DIR}/${file} COPYONLY)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/web/common/wasm_imports.js
               ${CMAKE_BINARY_DIR}/wasm_imports.mjs COPYONLY)

# The browser page, its tests and its zip.
include(cmake/web.cmake)
