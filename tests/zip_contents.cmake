# A zip that cpack makes from a build tree: its names, exactly; the files
# that must be copies of the sources; the Windows texts, whose every line
# ends with CR LF and which begin with UTF-8's byte order mark when they hold
# anything but ASCII; the first bytes of the programs (hexadecimal); and the
# files whose precompressed siblings NAME.br and NAME.gz must decompress to
# them (checked by zip_compressed.mjs under node).
#
#   cmake -DCPACK=cpack -DBUILD=<build tree> [-DPREFIX=<folder in the zip>/]
#         -DFILES=<name;...> [-DCOPIES=<name;source;...>]
#         [-DTEXTS=<name;source;...>] [-DMAGIC=<name;hex;...>]
#         [-DCOMPRESSED=<name;...> -DNODE=<node>]
#         -P zip_contents.cmake
#
# Every name is one under PREFIX; FILES lists them all. The lists may be
# given with | between their items, which survives a test's command line.
cmake_minimum_required(VERSION 3.20)
foreach(variable FILES COPIES TEXTS MAGIC COMPRESSED)
  string(REPLACE "|" ";" ${variable} "${${variable}}")
endforeach()

function(fail)
  list(JOIN ARGN "" why)
  message(FATAL_ERROR "${why}")
endfunction()

# cpack as a user runs it, into a directory of its own so that a package the
# user made in the tree is left alone.
set(out "${BUILD}/zip-contents-test")
file(REMOVE_RECURSE "${out}")
execute_process(COMMAND "${CPACK}" -G ZIP -B "${out}"
  WORKING_DIRECTORY "${BUILD}"
  OUTPUT_VARIABLE cpack_output ERROR_VARIABLE cpack_output
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("cpack -G ZIP failed:\n" "${cpack_output}")
endif()
file(GLOB zips "${out}/*.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  fail("cpack made ${count} zips in ${out}: ${zips}")
endif()

# The names it holds, directories left out.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${zips}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("cannot list ${zips}")
endif()
string(REPLACE "\n" ";" listing "${listing}")
list(FILTER listing EXCLUDE REGEX "/$|^$")
list(SORT listing)
set(expected)
foreach(name IN LISTS FILES)
  list(APPEND expected "${PREFIX}${name}")
endforeach()
list(SORT expected)
if(NOT listing STREQUAL expected)
  set(extra ${listing})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${listing})
  fail("${zips} does not hold the files it should.\n"
       "  Missing: ${missing}\n  Not expected: ${extra}")
endif()

set(unpacked "${out}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zips}"
  WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("cannot unpack ${zips}")
endif()

# Each file that comes from a source, as a copy or as a Windows text.
set(checks)
foreach(kind copy text)
  string(TOUPPER "${kind}S" variable)
  set(pairs ${${variable}})
  while(pairs)
    list(POP_FRONT pairs name source)
    list(APPEND checks ${kind} "${name}" "${source}")
  endwhile()
endforeach()
while(checks)
  list(POP_FRONT checks kind name source)
  file(READ "${unpacked}/${PREFIX}${name}" held HEX)
  file(READ "${source}" wanted HEX)
  if(kind STREQUAL "copy")
    if(NOT held STREQUAL wanted)
      fail("${name} in the zip is not a copy of ${source}")
    endif()
    continue()
  endif()
  string(REGEX MATCHALL ".." bytes "${held}")
  # A text with any byte from 0x80 on is UTF-8, and says so first.
  if(wanted MATCHES "^(..)*[89a-f]")
    list(SUBLIST bytes 0 3 mark)
    if(NOT mark STREQUAL "ef;bb;bf")
      fail("${name} in the zip holds more than ASCII and does not begin with UTF-8's byte order mark")
    endif()
    list(REMOVE_AT bytes 0 1 2)
  endif()
  # Each LF the end of a CR LF, the last byte one of them; the text with its
  # CR LF made LF is the source.
  set(plain "")
  set(previous "")
  foreach(byte IN LISTS bytes)
    if(byte STREQUAL "0a" AND NOT previous STREQUAL "0d")
      fail("${name} in the zip has a line without CR LF")
    endif()
    # A CR is kept back until the byte after it shows whether it ends a line.
    if(previous STREQUAL "0d" AND NOT byte STREQUAL "0a")
      string(APPEND plain "0d")
    endif()
    if(NOT byte STREQUAL "0d")
      string(APPEND plain "${byte}")
    endif()
    set(previous "${byte}")
  endforeach()
  if(NOT previous STREQUAL "0a")
    fail("${name} in the zip does not end with CR LF")
  endif()
  if(NOT plain STREQUAL wanted)
    fail("${name} in the zip, its CR LF made LF, is not ${source}")
  endif()
endwhile()

set(magic ${MAGIC})
while(magic)
  list(POP_FRONT magic name bytes)
  string(LENGTH "${bytes}" length)
  file(READ "${unpacked}/${PREFIX}${name}" held HEX LIMIT 16)
  string(SUBSTRING "${held}" 0 ${length} held)
  if(NOT held STREQUAL bytes)
    fail("${name} in the zip begins with ${held}, not ${bytes}")
  endif()
endwhile()

if(COMPRESSED)
  execute_process(COMMAND "${NODE}" "${CMAKE_CURRENT_LIST_DIR}/zip_compressed.mjs"
                          "${unpacked}/${PREFIX}" ${COMPRESSED}
    OUTPUT_VARIABLE compressed_output ERROR_VARIABLE compressed_output
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("${zips}: precompressed files that are not their files:\n" "${compressed_output}")
  endif()
endif()

file(REMOVE_RECURSE "${out}")
list(LENGTH listing count)
message("${zips}: the ${count} files it should hold, as they should be")
