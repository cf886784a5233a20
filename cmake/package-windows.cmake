# The Windows package: cpack -G ZIP in a Windows build tree writes
# belvrand-<version>-win64.zip with belvrand.exe, the licence as LICENSE.txt,
# README.txt and its French text LISEZMOI.txt, all at the top of the archive.

install(TARGETS belvrand RUNTIME DESTINATION .)

# The zip's texts: each source and the name it has there. Windows text files
# end their lines with CR LF. LISEZMOI.txt has accented letters: it begins
# with UTF-8's byte order mark, by which every Notepad reads it as UTF-8.
set(BELVRAND_WINDOWS_TEXTS
  LICENSE LICENSE.txt
  cmake/README-windows.txt README.txt
  cmake/LISEZMOI-windows.txt LISEZMOI.txt)
string(ASCII 239 187 191 utf8_byte_order_mark)
set(windows_texts ${BELVRAND_WINDOWS_TEXTS})
while(windows_texts)
  list(POP_FRONT windows_texts source name)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${source} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  if(name STREQUAL "LISEZMOI.txt")
    set(text "${utf8_byte_order_mark}${text}")
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name} DESTINATION .)
endwhile()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME belvrand)
set(CPACK_PACKAGE_VENDOR "the belvrand developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
