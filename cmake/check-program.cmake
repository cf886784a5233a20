# Checks a Linux build of the program: its one NEEDED entry is the C library
# (libc.so.6), and it has no guard variable (a function-local static set at
# run time). On failure the program is removed, so that the next build links
# and checks it again.
#
#   cmake -DPROGRAM=belvrand -DREADELF=readelf -DNM=nm -P check-program.cmake
foreach(variable PROGRAM READELF NM)
  if(NOT ${variable})
    message(FATAL_ERROR "check-program.cmake: ${variable} is not set")
  endif()
endforeach()

function(fail why)
  file(REMOVE "${PROGRAM}")
  message(FATAL_ERROR "${PROGRAM}: ${why}; the program is removed")
endfunction()

execute_process(COMMAND "${READELF}" --dynamic --wide "${PROGRAM}"
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("${READELF} --dynamic failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
set(needed "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" library "${entry}")
  list(APPEND needed "${library}")
endforeach()
if(NOT needed STREQUAL "libc.so.6")
  list(JOIN needed " " needed)
  fail("needs ${needed}, not libc.so.6 alone")
endif()

execute_process(COMMAND "${NM}" "${PROGRAM}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("${NM} failed")
endif()
string(REGEX MATCHALL "[^ \n]*_ZGV[^\n]*" guards "${symbols}")
if(guards)
  list(JOIN guards " " guards)
  fail("has guard variables: ${guards}")
endif()
