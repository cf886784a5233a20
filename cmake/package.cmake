# Installed files beyond the program, and the Debian package CPack makes of
# them: cpack --config <build>/CPackConfig.cmake writes belvrand_<version>_<arch>.deb.

# The manual pages and the changelog, compressed as Debian ships them: gzip
# -9n keeps neither name nor time, so the same text always gives the same
# bytes. Without gzip they are installed as they stand. Each is copied under
# the name it is installed with (`name`, a path in the build tree).
find_program(BELVRAND_GZIP gzip)
function(belvrand_compressed source name out_var)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${name})
  if(NOT BELVRAND_GZIP)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      DEPENDS ${source}
      VERBATIM)
    set(${out_var} ${copy} PARENT_SCOPE)
    return()
  endif()
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${BELVRAND_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out_var} ${copy}.gz PARENT_SCOPE)
endfunction()

belvrand_compressed(${CMAKE_CURRENT_SOURCE_DIR}/belvrand.1 belvrand.1
                    manual_page)
# Its French translation, where Debian puts a translated page: man -L fr
# belvrand, or man belvrand in a French locale, shows it.
belvrand_compressed(${CMAKE_CURRENT_SOURCE_DIR}/belvrand.fr.1 fr/belvrand.1
                    french_manual_page)
# A native package's changelog, in Debian's format: /usr/share/doc/<package>/
# changelog.gz, its version that of the project.
belvrand_compressed(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG changelog changelog)
add_custom_target(package_documents ALL
                  DEPENDS ${manual_page} ${french_manual_page} ${changelog})
install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${french_manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/fr/man1)
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^belvrand \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "CHANGELOG does not begin with version ${PROJECT_VERSION}: ${changelog_head}")
endif()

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
# The program loads libedit only when it edits at a terminal, so the binary
# does not name it and dpkg-shlibdeps cannot see it: it is declared, from
# the first version with every function the editor looks up (the wide
# character ones, as libedit2's symbols file dates them).
if(line_editing)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libedit2 (>= 3.1-20140620)")
endif()
include(CPack)
