# Installed files beyond the program, and the Debian package CPack makes of
# them: cpack --config <build>/CPackConfig.cmake writes belvrand_<version>_<arch>.deb.

# The manual page, compressed as Debian ships them: gzip -9n keeps neither
# name nor time, so the same page always gives the same bytes.
find_program(BELVRAND_GZIP gzip)
if(BELVRAND_GZIP)
  set(manual_page ${CMAKE_CURRENT_BINARY_DIR}/belvrand.1.gz)
  add_custom_command(OUTPUT ${manual_page}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/belvrand.1
            ${CMAKE_CURRENT_BINARY_DIR}/belvrand.1
    COMMAND ${BELVRAND_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/belvrand.1
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/belvrand.1
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(manual_page ALL DEPENDS ${manual_page})
else()
  set(manual_page ${CMAKE_CURRENT_SOURCE_DIR}/belvrand.1)
endif()
install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence as a Debian copyright file, in the machine-readable format: the
# grant and disclaimer of LICENSE, after its copyright line, indented, with
# "." for its empty lines.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
set(copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n" "" license "${license}")
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license " ${license}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: belvrand

Files: *
Copyright: @copyright@
License: Expat

License: Expat
@license@
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME belvrand)
set(CPACK_PACKAGE_VENDOR "the belvrand developers")
# .invalid is reserved (RFC 2606): the field is filled without naming anyone.
set(CPACK_PACKAGE_CONTACT "the belvrand developers <belvrand@belvrand.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "small French text console that reads commands on standard input")
set(CPACK_PACKAGE_DESCRIPTION [[
belvrand reads whitespace-separated command words on standard input and
answers in French, without accented letters. Its commands change two numeric
settings, run a matrix animation of raw 256-byte frames and print a letter
transcription. It runs in a text terminal or on a script piped in.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies read from the binary by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
