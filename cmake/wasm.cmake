# The WebAssembly build (cmake/wasm32-wasi.cmake), included in place of the
# native packaging: the link of belvrand.wasm, at the top of the build tree,
# the node launcher beside it, and the tests. What the browser page needs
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

if(NOT BELVRAND_TESTS)
  return()
endif()
enable_testing()

# The tests that need no process, as a WASI program that ctest and
# gtest_discover_tests run under node (CMAKE_CROSSCOMPILING_EMULATOR):
# GoogleTest built from Debian's sources for WASI, which has no threads, no
# fork for death tests and no exceptions.
belvrand_build_gtest(NO_THREADS)
# No dup() either, for capturing the standard streams. GoogleTest's own
# flags ask for exceptions: they are taken back.
target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
target_compile_options(gtest PRIVATE -fno-exceptions)
target_compile_options(gtest_main PRIVATE -fno-exceptions)
add_executable(belvrand_tests ${memory_test_sources} tests/process_wasm.cpp)
target_link_libraries(belvrand_tests PRIVATE belvrand_core GTest::gtest_main)
belvrand_use_progress_cases(belvrand_tests)
target_compile_definitions(belvrand_tests PRIVATE BELVRAND_NO_PROCESSES=1)
include(GoogleTest)
gtest_discover_tests(belvrand_tests DISCOVERY_TIMEOUT 60)

# belvrand.wasm needs nothing but WASI and the page's functions
# (web/common/wasm_imports.js), and rules.wasm exports what the page calls.
find_program(BELVRAND_NODE node REQUIRED)
add_test(NAME WasmModuleTest.RulesExportWhatThePageCalls
         COMMAND ${BELVRAND_NODE} ${CMAKE_SOURCE_DIR}/tests/wasm_imports.mjs
                 --rules $<TARGET_FILE:rules>)
add_test(NAME WasmModuleTest.ImportsOnlyWasiAndThePageFunctions
         COMMAND ${BELVRAND_NODE} ${CMAKE_SOURCE_DIR}/tests/wasm_imports.mjs
                 $<TARGET_FILE:belvrand>)
# Its asyncified build imports the same, and exports asyncify's functions.
if(BELVRAND_ASYNCIFY)
  add_test(NAME WasmModuleTest.AsyncifiedBuildImportsTheSame
           COMMAND ${BELVRAND_NODE} ${CMAKE_SOURCE_DIR}/tests/wasm_imports.mjs
                   $<TARGET_FILE:belvrand> ${BELVRAND_ASYNCIFY})
endif()

# The tests that start the console, as processes, run natively against the
# WebAssembly console: a native build of the whole test program inside this
# tree, whose tests start node belvrand.mjs and are named native.<test>.
include(ExternalProject)
set(native_tests ${CMAKE_BINARY_DIR}/native-tests)
ExternalProject_Add(native_tests
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${native_tests}
  CMAKE_ARGS
    -DCMAKE_BUILD_TYPE=Release
    -DBELVRAND_WERROR=${BELVRAND_WERROR}
    -DBELVRAND_LINE_EDITING=OFF
    -DBELVRAND_BENCHMARKS=OFF
    -DBELVRAND_NODE_PROGRAM=${CMAKE_BINARY_DIR}/belvrand.mjs
  INSTALL_COMMAND ""
  # The native build decides itself what is out of date.
  BUILD_ALWAYS ON)
# ctest here runs the native tests too, once they are built.
file(WRITE ${CMAKE_BINARY_DIR}/native_tests.cmake "\
if(EXISTS \"${native_tests}/CTestTestfile.cmake\")
  include(\"${native_tests}/CTestTestfile.cmake\")
else()
  add_test(native_tests_NOT_BUILT native_tests_NOT_BUILT)
endif()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_BINARY_DIR}/native_tests.cmake)
