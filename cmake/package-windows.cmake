# The Windows package: cpack -G ZIP in a Windows build tree writes
# belvrand-<version>-win64.zip with belvrand.exe, the licence as LICENSE.txt
# and README.txt, all three at the top of the archive.

install(TARGETS belvrand RUNTIME DESTINATION .)

# Windows text files end their lines with CR LF.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license_text)
string(REPLACE "\n" "\r\n" license_text "${license_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt "${license_text}")
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/cmake/README-windows.txt readme_text)
string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.txt "${readme_text}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
             ${CMAKE_CURRENT_SOURCE_DIR}/cmake/README-windows.txt)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
              ${CMAKE_CURRENT_BINARY_DIR}/README.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME belvrand)
set(CPACK_PACKAGE_VENDOR "the belvrand developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
