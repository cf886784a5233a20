# The browser page, in a WebAssembly build: <build>/web/ ready to serve, with
# the page's files from web/, belvrand.wasm, the completion module and
# xterm.js from node_modules (npm ci); its tests under node and in Chromium;
# and cpack -G ZIP, which writes belvrand-<version>-web.zip of that folder.

# Tab's rule for the page's line editor, from the console's own source: a
# reactor module, whose exports the page may call at any time.
add_executable(completion src/completion.cpp src/wasm/completion_exports.cpp)
target_include_directories(completion PRIVATE src)
target_link_libraries(completion PRIVATE belvrand_options belvrand_program_options)
target_link_options(completion PRIVATE -mexec-model=reactor LINKER:--strip-all)
set_target_properties(completion PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# xterm.js and its fit addon, as npm ci installed them at the versions that
# package-lock.json pins.
set(BELVRAND_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules CACHE PATH
    "The npm packages of the page (npm ci in the source tree)")
set(xterm ${BELVRAND_NODE_MODULES}/@xterm/xterm)
set(xterm_fit ${BELVRAND_NODE_MODULES}/@xterm/addon-fit)
if(NOT EXISTS ${xterm}/lib/xterm.mjs OR NOT EXISTS ${xterm_fit}/lib/addon-fit.mjs)
  # belvrand.wasm and its launcher still build; the page waits for npm ci.
  message(WARNING "xterm.js is not in ${BELVRAND_NODE_MODULES}: no page in ${CMAKE_BINARY_DIR}/web until npm ci is run in ${CMAKE_SOURCE_DIR}")
  return()
endif()

set(web ${CMAKE_BINARY_DIR}/web)
set(page_files index.html page.css page.js worker.js line_editor.js completion.js
  touch_keys.js viewport.js screen_reader.js)
# Each file of the folder: where it comes from, where it goes.
set(web_copies)
foreach(file IN LISTS page_files)
  list(APPEND web_copies ${CMAKE_SOURCE_DIR}/web/${file} ${web}/${file})
endforeach()
list(APPEND web_copies
  ${xterm}/lib/xterm.mjs ${web}/xterm/xterm.mjs
  ${xterm}/css/xterm.css ${web}/xterm/xterm.css
  ${xterm}/LICENSE ${web}/xterm/LICENSE
  ${xterm_fit}/lib/addon-fit.mjs ${web}/xterm/addon-fit.mjs
  ${xterm_fit}/LICENSE ${web}/xterm/addon-fit.LICENSE
  ${CMAKE_SOURCE_DIR}/LICENSE ${web}/LICENSE
  $<TARGET_FILE:belvrand> ${web}/belvrand.wasm
  $<TARGET_FILE:completion> ${web}/completion.wasm)
set(web_outputs)
while(web_copies)
  list(POP_FRONT web_copies from to)
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to}
    DEPENDS ${from}
    VERBATIM)
  list(APPEND web_outputs ${to})
endwhile()
add_custom_target(web ALL DEPENDS ${web_outputs})
add_dependencies(web belvrand completion)

install(DIRECTORY ${web}/ DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME belvrand)
set(CPACK_PACKAGE_VENDOR "the belvrand developers")
set(CPACK_SYSTEM_NAME web)
# The zip holds one folder, belvrand-<version>-web/, to unpack and serve.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

if(NOT BELVRAND_TESTS)
  return()
endif()

find_program(BELVRAND_NODE node REQUIRED)
# The line editor key by key, with the built completion module.
add_test(NAME WebLineEditorTest
         COMMAND ${BELVRAND_NODE} --test ${CMAKE_SOURCE_DIR}/tests/web/line_editor.test.mjs)
set_tests_properties(WebLineEditorTest PROPERTIES
  ENVIRONMENT "BELVRAND_COMPLETION=$<TARGET_FILE:completion>")

# The page in headless Chromium, served by a plain static server, against the
# native console of native-tests (cmake/wasm.cmake). Without Chromium the test
# says so and is skipped.
find_program(BELVRAND_CHROMIUM NAMES chromium chromium-browser)
find_program(BELVRAND_PYTHON NAMES python3)
if(BELVRAND_CHROMIUM AND BELVRAND_PYTHON)
  add_test(NAME WebPageTest
           COMMAND ${BELVRAND_NODE} --test ${CMAKE_SOURCE_DIR}/tests/web/page.test.mjs)
  set_tests_properties(WebPageTest PROPERTIES
    ENVIRONMENT "BELVRAND_WEB_DIR=${web};BELVRAND_NATIVE=${CMAKE_BINARY_DIR}/native-tests/belvrand;BELVRAND_CHROMIUM=${BELVRAND_CHROMIUM};BELVRAND_PYTHON=${BELVRAND_PYTHON};BELVRAND_SCREENSHOT=${CMAKE_BINARY_DIR}/web-screenshot.png"
    TIMEOUT 300
    # The browser test takes several cores of its own.
    RUN_SERIAL ON)
else()
  add_test(NAME WebPageTest
           COMMAND ${CMAKE_COMMAND} -E echo
                   "WebPageTest needs chromium and python3 on PATH: skipped")
  set_tests_properties(WebPageTest PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
endif()
