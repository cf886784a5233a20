# A test that cannot run on this machine: it says what it lacks and is
# skipped (the caller's SKIP_REGULAR_EXPRESSION), except under CI=true,
# where every test must run and a missing program fails it.
#   cmake -DBELVRAND_TEST=<name> -DBELVRAND_NEEDS=<what is missing> -P skip-test.cmake
if("$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "${BELVRAND_TEST} cannot run without ${BELVRAND_NEEDS}, and CI=true wants every test run")
endif()
message("${BELVRAND_TEST} needs ${BELVRAND_NEEDS}: skipped")
