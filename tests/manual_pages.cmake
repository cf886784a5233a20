# The manual page and its French translation side by side: the same sections
# in the same order, and the same options, command words, keys and exit
# statuses in each, so that neither page falls behind the other. With MAN
# set, man also reads each page as lintian does and must say nothing.
#
#   cmake -DENGLISH=belvrand.1 -DFRENCH=belvrand.fr.1 [-DMAN=man] -P manual_pages.cmake
cmake_minimum_required(VERSION 3.20)

# Each section of the English page, then its name in the French one.
set(section_names
  "NAME" "NOM"
  "SYNOPSIS" "SYNOPSIS"
  "DESCRIPTION" "DESCRIPTION"
  "OPTIONS" "OPTIONS"
  "COMMANDS" "COMMANDES"
  "INTEGER ENTRY" "SAISIE D'UN ENTIER"
  "AT A TERMINAL" "DANS UN TERMINAL"
  "ON WINDOWS" "SOUS WINDOWS"
  "EXIT STATUS" "CODE DE RETOUR"
  "ENVIRONMENT" "ENVIRONNEMENT"
  "FILES" "FICHIERS"
  "EXAMPLES" "EXEMPLES"
  "LIMITS" "LIMITES")

# The outline of the page at `path`, one entry a line: "SH <section>" for
# each section, "SYNOPSIS <line>" for each line of the synopsis, and
# "TP <words>" for each tagged paragraph, with the bold words of its tag
# (what the reader types or sees: an option, a command word, a key, an exit
# status) or "(text)" for a tag in words, which each page words its own way.
function(outline path out_var)
  file(STRINGS "${path}" lines ENCODING UTF-8)
  set(entries)
  set(section "")
  set(after_tp FALSE)
  foreach(line IN LISTS lines)
    string(REPLACE "\\(aq" "'" line "${line}")
    if(line MATCHES "^\\.SH +\"?([^\"]*)\"?$")
      set(section "${CMAKE_MATCH_1}")
      list(APPEND entries "SH ${section}")
    elseif(after_tp)
      if(line MATCHES "^\\.B +(.*)$")
        list(APPEND entries "TP ${CMAKE_MATCH_1}")
      elseif(line MATCHES "^\\.BR +(.*)$")
        # Bold and roman in turn: the bold words are every other one.
        separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_1}")
        set(bold)
        set(index 0)
        foreach(word IN LISTS words)
          math(EXPR odd "${index} % 2")
          if(odd EQUAL 0)
            list(APPEND bold "${word}")
          endif()
          math(EXPR index "${index} + 1")
        endforeach()
        list(JOIN bold " " bold)
        list(APPEND entries "TP ${bold}")
      else()
        list(APPEND entries "TP (text)")
      endif()
      set(after_tp FALSE)
    elseif(line MATCHES "^\\.TP")
      set(after_tp TRUE)
    elseif(section STREQUAL "SYNOPSIS" AND line MATCHES "^\\.B +(.*)$")
      list(APPEND entries "SYNOPSIS ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

foreach(variable ENGLISH FRENCH)
  if(NOT EXISTS "${${variable}}")
    message(FATAL_ERROR "manual_pages.cmake: ${variable} is not a file: ${${variable}}")
  endif()
endforeach()
outline("${ENGLISH}" english)
outline("${FRENCH}" french)

# The English outline as the French page should have it.
set(expected)
foreach(entry IN LISTS english)
  if(entry MATCHES "^SH (.*)$")
    list(FIND section_names "${CMAKE_MATCH_1}" at)
    math(EXPR odd "${at} % 2")
    if(at LESS 0 OR NOT odd EQUAL 0)
      message(FATAL_ERROR "${ENGLISH}: the section ${CMAKE_MATCH_1} has no French name in manual_pages.cmake")
    endif()
    math(EXPR at "${at} + 1")
    list(GET section_names ${at} entry)
    set(entry "SH ${entry}")
  endif()
  list(APPEND expected "${entry}")
endforeach()

if(NOT expected STREQUAL french)
  list(LENGTH expected expected_count)
  list(LENGTH french french_count)
  set(index 0)
  while(index LESS expected_count AND index LESS french_count)
    list(GET expected ${index} left)
    list(GET french ${index} right)
    if(NOT left STREQUAL right)
      break()
    endif()
    math(EXPR index "${index} + 1")
  endwhile()
  set(left "(nothing)")
  set(right "(nothing)")
  if(index LESS expected_count)
    list(GET expected ${index} left)
  endif()
  if(index LESS french_count)
    list(GET french ${index} right)
  endif()
  message(FATAL_ERROR "The pages part at entry ${index} of their outline:\n"
    "  ${ENGLISH}, with its sections' French names, gives: ${left}\n"
    "  ${FRENCH} gives: ${right}")
endif()
list(LENGTH french count)
message("The two pages share their outline: ${count} entries")

# man as lintian runs it on a package's pages: every warning of groff's,
# the page read as UTF-8.
if(MAN)
  foreach(page "${ENGLISH}" "${FRENCH}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=80
              "${MAN}" --warnings -E UTF-8 -l -Tutf8 -Z "${page}"
      OUTPUT_QUIET
      ERROR_VARIABLE warnings
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "man --warnings on ${page} (status ${status}):\n${warnings}")
    endif()
  endforeach()
  message("man --warnings says nothing of either page")
elseif("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "no man (package man-db): CI=true wants the pages read by man")
else()
  message("no man (package man-db): the pages are not read by man")
endif()
