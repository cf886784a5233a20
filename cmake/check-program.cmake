# Checks a Linux build of the program: its one NEEDED entry is the C library
# (libc.so.6; the loader too only as said below), and it has no guard
# variable (a function-local static set at run time). On failure the program
# is removed, so that the next build links and checks it again.
#
#   cmake -DPROGRAM=belvrand -DREADELF=readelf -DNM=nm -P check-program.cmake
cmake_minimum_required(VERSION 3.20)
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
# Where the stack protector's canary is a variable of the dynamic loader
# (__stack_chk_guard: aarch64, armhf, riscv64), the program also names the
# loader, its own interpreter, which the kernel maps to start it anyway.
# That one more entry is allowed for that reason alone.
set(allowed "libc.so.6")
execute_process(COMMAND "${NM}" --dynamic --undefined-only "${PROGRAM}"
  OUTPUT_VARIABLE imports RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  fail("${NM} --dynamic failed")
endif()
if(imports MATCHES "[ \n]__stack_chk_guard(@|\n)")
  execute_process(COMMAND "${READELF}" --program-headers --wide "${PROGRAM}"
    OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("${READELF} --program-headers failed")
  endif()
  if(headers MATCHES "program interpreter: [^]\n]*/([^]/\n]+)[]]")
    list(APPEND allowed "${CMAKE_MATCH_1}")
  endif()
endif()
set(others ${needed})
list(REMOVE_ITEM others ${allowed})
if(others OR NOT "libc.so.6" IN_LIST needed)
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
