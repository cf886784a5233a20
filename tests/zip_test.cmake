# A test named `name` that cpack makes this tree's zip as a user would and
# that it holds FILES, each name under PREFIX and nothing else; COPIES and
# TEXTS pair a name with its source, MAGIC with its first bytes in
# hexadecimal; COMPRESSED names the files whose .br and .gz must decompress
# to them, which NODE checks (tests/zip_contents.cmake).
function(belvrand_add_zip_test name)
  cmake_parse_arguments(PARSE_ARGV 1 zip "" "PREFIX;NODE" "FILES;COPIES;TEXTS;MAGIC;COMPRESSED")
  set(definitions)
  foreach(value IN ITEMS PREFIX NODE)
    if(zip_${value})
      list(APPEND definitions -D${value}=${zip_${value}})
    endif()
  endforeach()
  # Each list with | between its items, which survives a test's command line.
  foreach(list IN ITEMS FILES COPIES TEXTS MAGIC COMPRESSED)
    if(zip_${list})
      list(JOIN zip_${list} "|" items)
      list(APPEND definitions "-D${list}=${items}")
    endif()
  endforeach()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND}
                   -DBUILD=${CMAKE_BINARY_DIR} ${definitions}
                   -P ${CMAKE_SOURCE_DIR}/tests/zip_contents.cmake)
endfunction()
