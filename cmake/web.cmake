# The browser page, in a WebAssembly build: <build>/web/ ready to serve, with
# the page's files from web/, belvrand.wasm, its asyncified build for
# browsers without JSPI, the completion module and xterm.js from node_modules
# (npm ci), the icons and the service worker with the page's version; its
# tests under node and in Chromium, Firefox and WebKit; and cpack -G ZIP,
# which writes belvrand-<version>-web.zip of that folder.

# The console's rules that the page follows, from the console's own source:
# Tab's completion for the line editor and the progress words for the status
# line, in a reactor module whose exports the page may call at any time.
add_executable(rules src/completion.cpp src/progress_text.cpp src/rules_wasm/rules_exports.cpp)
target_include_directories(rules PRIVATE src)
target_link_libraries(rules PRIVATE belvrand_options belvrand_program_options)
target_link_options(rules PRIVATE -mexec-model=reactor LINKER:--strip-all)
set_target_properties(rules PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

find_program(BELVRAND_NODE node REQUIRED)

# The same program for browsers without WebAssembly's JavaScript Promise
# Integration: binaryen's asyncify lets fd_read and fd_write unwind the stack
# to the worker and rewind it when their promise settles. No other import
# waits: poll_oneoff answers ENOSYS, and proc_exit throws.
# -DBELVRAND_WASM_OPT=OFF leaves it out.
find_program(BELVRAND_WASM_OPT wasm-opt)
if(BELVRAND_WASM_OPT)
  set(BELVRAND_ASYNCIFY ${CMAKE_BINARY_DIR}/belvrand-asyncify.wasm)
  add_custom_command(OUTPUT ${BELVRAND_ASYNCIFY}
    COMMAND ${BELVRAND_WASM_OPT} $<TARGET_FILE:belvrand> --asyncify
            --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read,wasi_snapshot_preview1.fd_write
            -O2 -o ${BELVRAND_ASYNCIFY}
    DEPENDS belvrand
    VERBATIM)
  add_custom_target(belvrand_asyncify ALL DEPENDS ${BELVRAND_ASYNCIFY})
else()
  set(BELVRAND_ASYNCIFY)
  message(WARNING "No wasm-opt (binaryen): no belvrand-asyncify.wasm, and the page in ${CMAKE_BINARY_DIR}/web runs only in browsers with WebAssembly's JavaScript Promise Integration")
endif()

# xterm.js and its fit addon, as npm ci installed them at the versions that
# package-lock.json pins.
set(BELVRAND_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules CACHE PATH
    "The npm packages of the page (npm ci in the source tree)")
set(xterm ${BELVRAND_NODE_MODULES}/@xterm/xterm)
set(xterm_fit ${BELVRAND_NODE_MODULES}/@xterm/addon-fit)
if(NOT EXISTS ${xterm}/lib/xterm.mjs OR NOT EXISTS ${xterm_fit}/lib/addon-fit.mjs
   OR NOT EXISTS ${BELVRAND_NODE_MODULES}/esbuild/package.json)
  # belvrand.wasm and its launcher still build; the page waits for npm ci.
  # npm ci makes node_modules, which changes the folder that holds it: the
  # next build then configures again by itself, and finds xterm.js.
  get_filename_component(packages_parent ${BELVRAND_NODE_MODULES} DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packages_parent})
  message(WARNING "xterm.js or esbuild is not in ${BELVRAND_NODE_MODULES}: no page in ${CMAKE_BINARY_DIR}/web until npm ci is run in ${CMAKE_SOURCE_DIR}; the next build after it makes the page")
  return()
endif()
set(web ${CMAKE_BINARY_DIR}/web)
# The page's scripts and style, bundled by cmake/web_bundle.mjs with esbuild
# from every module of its threads (common/, page/, worker/), all minified:
# worker/worker.js, the console's worker, and index.html, with the
# stylesheets, the page's first script (page/start.js) and its thread
# (page/page.js, with xterm.js) written into it. The service worker is made
# below; the folders' tsconfig.json files are for the checks only.
file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/*.js ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.css)
list(REMOVE_ITEM page_sources ${CMAKE_SOURCE_DIR}/web/service_worker.js)
set(bundles index.html worker/worker.js)
list(TRANSFORM bundles PREPEND ${web}/ OUTPUT_VARIABLE bundle_outputs)
add_custom_command(OUTPUT ${bundle_outputs}
  COMMAND ${BELVRAND_NODE} ${CMAKE_SOURCE_DIR}/cmake/web_bundle.mjs page
          ${BELVRAND_NODE_MODULES} ${CMAKE_SOURCE_DIR}/web ${web}
  DEPENDS ${page_sources} ${CMAKE_SOURCE_DIR}/cmake/web_bundle.mjs
          ${xterm}/lib/xterm.mjs ${xterm}/css/xterm.css ${xterm_fit}/lib/addon-fit.mjs
          ${BELVRAND_NODE_MODULES}/esbuild/package.json
  VERBATIM)
set(web_outputs ${bundle_outputs})
# Each file copied into the folder: where it comes from, where it goes.
# xterm.js's licences stay beside the bundle that holds it.
set(web_copies
  ${CMAKE_SOURCE_DIR}/web/manifest.webmanifest ${web}/manifest.webmanifest
  ${xterm}/LICENSE ${web}/xterm/LICENSE
  ${xterm_fit}/LICENSE ${web}/xterm/addon-fit.LICENSE
  ${CMAKE_SOURCE_DIR}/LICENSE ${web}/LICENSE
  $<TARGET_FILE:belvrand> ${web}/belvrand.wasm
  $<TARGET_FILE:rules> ${web}/rules.wasm)
if(BELVRAND_ASYNCIFY)
  list(APPEND web_copies ${BELVRAND_ASYNCIFY} ${web}/belvrand-asyncify.wasm)
endif()
# For the zip's test: every file copied and where it comes from.
set(web_folder_files ${web_copies})
while(web_copies)
  list(POP_FRONT web_copies from to)
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${from} ${to}
    DEPENDS ${from}
    VERBATIM)
  list(APPEND web_outputs ${to})
endwhile()

# The manifest's icons (cmake/web_icons.mjs): the last frame of a short run,
# as belvrand.mjs writes it, enlarged without smoothing.
set(web_icons icon-192.png icon-512.png icon-maskable-512.png)
list(TRANSFORM web_icons PREPEND ${web}/ OUTPUT_VARIABLE icon_outputs)
add_custom_command(OUTPUT ${icon_outputs}
  COMMAND ${BELVRAND_NODE} ${CMAKE_SOURCE_DIR}/cmake/web_icons.mjs ${CMAKE_BINARY_DIR}/belvrand.mjs ${web}
  DEPENDS belvrand ${CMAKE_SOURCE_DIR}/cmake/web_icons.mjs
          ${CMAKE_BINARY_DIR}/belvrand.mjs ${CMAKE_BINARY_DIR}/wasi_runner.mjs
          ${CMAKE_BINARY_DIR}/wasm_imports.mjs
  VERBATIM)
list(APPEND web_outputs ${icon_outputs})

# The service worker, with the files it keeps for the page offline, each
# with its hash, and the version they make (cmake/web_version.cmake): every
# file the page loads, not the licences; then bundled with what it imports
# and minified.
set(precached ${bundles} manifest.webmanifest ${web_icons} belvrand.wasm rules.wasm)
if(BELVRAND_ASYNCIFY)
  list(APPEND precached belvrand-asyncify.wasm)
endif()
list(TRANSFORM precached PREPEND ${web}/ OUTPUT_VARIABLE precached_outputs)
list(JOIN precached "," precached_names)
add_custom_command(OUTPUT ${web}/service_worker.js
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${web} -DFILES=${precached_names}
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/web/service_worker.js
          -DOUTPUT=${CMAKE_BINARY_DIR}/service_worker.stamped.js
          -P ${CMAKE_SOURCE_DIR}/cmake/web_version.cmake
  COMMAND ${BELVRAND_NODE} ${CMAKE_SOURCE_DIR}/cmake/web_bundle.mjs script ${BELVRAND_NODE_MODULES}
          ${CMAKE_BINARY_DIR}/service_worker.stamped.js ${web}/service_worker.js ${CMAKE_SOURCE_DIR}/web
  DEPENDS ${precached_outputs} ${CMAKE_SOURCE_DIR}/web/service_worker.js
          ${CMAKE_SOURCE_DIR}/web/common/protocol.js
          ${CMAKE_SOURCE_DIR}/cmake/web_version.cmake ${CMAKE_SOURCE_DIR}/cmake/web_bundle.mjs
  VERBATIM)
list(APPEND web_outputs ${web}/service_worker.js)

# Beside every file but the images, which are compressed already, its
# precompressed siblings (cmake/web_compress.mjs): FILE.br and FILE.gz, for
# hosts that send them in place of FILE.
set(compressed_outputs ${web_outputs})
list(FILTER compressed_outputs EXCLUDE REGEX "\\.png$")
set(web_compressed)
foreach(file IN LISTS compressed_outputs)
  add_custom_command(OUTPUT ${file}.br ${file}.gz
    COMMAND ${BELVRAND_NODE} ${CMAKE_SOURCE_DIR}/cmake/web_compress.mjs ${file}
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/web_compress.mjs
    VERBATIM)
  list(APPEND web_outputs ${file}.br ${file}.gz)
  file(RELATIVE_PATH name ${web} ${file})
  list(APPEND web_compressed ${name})
endforeach()
add_custom_target(web ALL DEPENDS ${web_outputs})
add_dependencies(web belvrand rules)
if(BELVRAND_ASYNCIFY)
  # One target makes it; the copy waits for that target.
  add_dependencies(web belvrand_asyncify)
endif()

# The folder as the build makes it, file by file: nothing that an older
# build left there goes into the zip.
foreach(file IN LISTS web_outputs)
  file(RELATIVE_PATH name ${web} ${file})
  get_filename_component(folder ${name} DIRECTORY)
  install(FILES ${file} DESTINATION ./${folder})
endforeach()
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
include(${CMAKE_SOURCE_DIR}/tests/zip_test.cmake)

# The zip as cpack makes it: the folder, every file copied a copy of its
# source, the bundles, the icons and the service worker that the build
# makes, and the precompressed siblings, each the same bytes as its file.
set(zip_files ${bundles} ${web_icons} service_worker.js)
foreach(name IN LISTS web_compressed)
  list(APPEND zip_files ${name}.br ${name}.gz)
endforeach()
set(zip_copies)
while(web_folder_files)
  list(POP_FRONT web_folder_files from to)
  file(RELATIVE_PATH name ${web} ${to})
  list(APPEND zip_files ${name})
  list(APPEND zip_copies ${name} ${from})
endwhile()
belvrand_add_zip_test(WebZipTest.HoldsThePageFolder
  PREFIX belvrand-${PROJECT_VERSION}-web/ FILES ${zip_files} COPIES ${zip_copies}
  MAGIC belvrand.wasm 0061736d icon-192.png 89504e470d0a1a0a
  COMPRESSED ${web_compressed} NODE ${BELVRAND_NODE})

# The page's modules under node, over in-memory buffers, with the built
# rules.wasm: one test a file of tests/web/modules, WebModuleTest.<module>.
file(GLOB module_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/web/modules/*.test.mjs)
foreach(test_file IN LISTS module_tests)
  get_filename_component(module ${test_file} NAME)
  string(REPLACE ".test.mjs" "" module ${module})
  add_test(NAME WebModuleTest.${module} COMMAND ${BELVRAND_NODE} --test ${test_file})
  set_tests_properties(WebModuleTest.${module} PROPERTIES
    ENVIRONMENT "BELVRAND_RULES=$<TARGET_FILE:rules>")
endforeach()

# The compressing server that the page's benchmark times the visits with,
# on a folder of its own.
add_test(NAME WebServerTest.compressing
         COMMAND ${BELVRAND_NODE} --test ${CMAKE_SOURCE_DIR}/tests/web/harness/compressing_server.test.mjs)

# The page's tests (tests/web/*.test.mjs), served by a plain static server,
# against the native console of native-tests (tests/CMakeLists.txt), once a run
# of tests/web/harness: Chromium on each
# build, Firefox ESR, and WebKitGTK's MiniBrowser on a virtual display. A run
# whose programs are missing says so and is skipped; where CI=true it fails.
file(GLOB page_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/web/*.test.mjs)
find_program(BELVRAND_PYTHON NAMES python3)
# The runs and the programs they need, as the harness has them
# (tests/web/harness/runs.json): each program a cache variable, found by its
# names on PATH or in its folders, and handed to the harness by that name.
set(runs_file ${CMAKE_SOURCE_DIR}/tests/web/harness/runs.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${runs_file})
file(READ ${runs_file} runs_json)
string(JSON program_count LENGTH "${runs_json}" programs)
math(EXPR last_program "${program_count} - 1")
foreach(i RANGE ${last_program})
  string(JSON variable MEMBER "${runs_json}" programs ${i})
  string(JSON names_json GET "${runs_json}" programs ${variable} names)
  string(JSON name_count LENGTH "${names_json}")
  math(EXPR last_name "${name_count} - 1")
  set(names)
  foreach(j RANGE ${last_name})
    string(JSON name GET "${names_json}" ${j})
    list(APPEND names ${name})
  endforeach()
  set(folders)
  string(JSON folders_json ERROR_VARIABLE no_folders GET "${runs_json}" programs ${variable} folders)
  if(NOT no_folders)
    string(JSON folder_count LENGTH "${folders_json}")
    math(EXPR last_folder "${folder_count} - 1")
    foreach(j RANGE ${last_folder})
      string(JSON pattern GET "${folders_json}" ${j})
      file(GLOB found ${pattern})
      list(APPEND folders ${found})
    endforeach()
  endif()
  find_program(${variable} NAMES ${names} PATHS ${folders})
  string(JSON needs_${variable} GET "${runs_json}" programs ${variable} what)
endforeach()
# cmake stamps the second version of the page that a test serves.
set(page_test_environment
  BELVRAND_WEB_DIR=${web}
  BELVRAND_NATIVE=${CMAKE_BINARY_DIR}/native-tests/belvrand
  BELVRAND_PYTHON=${BELVRAND_PYTHON}
  BELVRAND_CMAKE=${CMAKE_COMMAND})
# Each run: the programs it needs, and the asyncified build where it runs
# that one.
set(needs_BELVRAND_PYTHON python3)
set(needs_BELVRAND_ASYNCIFY "wasm-opt for the asyncified build")
set(runs)
string(JSON run_count LENGTH "${runs_json}" runs)
math(EXPR last_run "${run_count} - 1")
foreach(i RANGE ${last_run})
  string(JSON run MEMBER "${runs_json}" runs ${i})
  list(APPEND runs ${run})
  string(JSON programs_json GET "${runs_json}" runs ${run} programs)
  string(JSON count LENGTH "${programs_json}")
  math(EXPR last "${count} - 1")
  set(run_${run})
  foreach(j RANGE ${last})
    string(JSON variable GET "${programs_json}" ${j})
    list(APPEND run_${run} ${variable})
  endforeach()
  string(JSON build GET "${runs_json}" runs ${run} build)
  if(build STREQUAL "asyncify")
    list(APPEND run_${run} BELVRAND_ASYNCIFY)
  endif()
endforeach()
foreach(run IN LISTS runs)
  set(missing)
  foreach(variable BELVRAND_PYTHON ${run_${run}})
    if(NOT ${variable})
      list(APPEND missing "${needs_${variable}}")
    endif()
  endforeach()
  set(name WebPageTest.${run})
  if(missing)
    list(JOIN missing ", " missing)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -DBELVRAND_TEST=${name} "-DBELVRAND_NEEDS=${missing}"
                     -P ${CMAKE_SOURCE_DIR}/cmake/skip-test.cmake)
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
    continue()
  endif()
  # Each run leaves views of the page there, a small window and a wide one.
  set(environment ${page_test_environment} BELVRAND_RUN=${run}
    BELVRAND_SCREENSHOTS=${CMAKE_BINARY_DIR}/web-screenshots)
  foreach(variable IN LISTS run_${run})
    if(NOT variable STREQUAL "BELVRAND_ASYNCIFY")
      list(APPEND environment ${variable}=${${variable}})
    endif()
  endforeach()
  # picture.test.mjs leaves there the view of the page that docs/page.png
  # copies.
  if(run STREQUAL "chromium")
    list(APPEND environment BELVRAND_SCREENSHOT=${CMAKE_BINARY_DIR}/web-screenshot.png)
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/web-screenshots)
  # One file at a time, each with a browser of its own.
  add_test(NAME ${name}
           COMMAND ${BELVRAND_NODE} --test --test-concurrency=1 ${page_tests})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}"
    # Every test in it has a limit of its own, 90 s at most, and every call to a
    # browser one of 30 s, so a page that hangs fails there; this ceiling
    # only stops a run that hangs outside them, far above what a run takes
    # on two busy CPUs.
    TIMEOUT 1200
    # A browser takes several cores of its own, and the timings of the page
    # want them.
    RUN_SERIAL ON)
endforeach()
