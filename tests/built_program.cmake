# What the built program holds: the DLLs that a Windows program imports,
# exactly (objdump -p), or whether a Linux program names a library that it
# loads itself.
#
#   cmake -DPROGRAM=belvrand.exe -DOBJDUMP=objdump -DIMPORTS=<dll|...> -P built_program.cmake
#   cmake -DPROGRAM=belvrand -DNAME=libedit.so.2 -DNAMED=ON|OFF -P built_program.cmake
cmake_minimum_required(VERSION 3.20)

if(DEFINED IMPORTS)
  execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
    OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]*" names "${headers}")
  list(TRANSFORM names REPLACE "^DLL Name: " "")
  list(SORT names)
  string(REPLACE "|" ";" wanted "${IMPORTS}")
  list(SORT wanted)
  if(NOT names STREQUAL wanted)
    message(FATAL_ERROR "${PROGRAM} imports ${names}, not ${wanted}")
  endif()
  message("${PROGRAM} imports ${names} alone")
else()
  file(STRINGS "${PROGRAM}" mentions REGEX "${NAME}")
  if(NAMED AND NOT mentions)
    message(FATAL_ERROR "${PROGRAM} does not name ${NAME}")
  elseif(NOT NAMED AND mentions)
    message(FATAL_ERROR "${PROGRAM} names ${NAME}: ${mentions}")
  endif()
  message("${PROGRAM} names ${NAME}: ${NAMED}")
endif()
