# Registers each GoogleTest suite of a test executable as one CTest test, run in one process with
# --gtest_filter=Suite.*. Run after the executable is linked:
#   cmake -D TEST_EXECUTABLE=... -D TEST_LIST=... -D CTEST_FILE=... -P GTestSuites.cmake
# A sanitized test process spends most of a short test's time starting up (relocating and
# registering a large binary's globals, then checking for leaks at exit); one process per suite
# instead of per test keeps that cost to once per suite. The file written defines the list
# variable TEST_LIST with the suite names, as gtest_discover_tests does with test names, so that
# properties can be set on the whole list afterwards.

execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE listingResult
    TIMEOUT 120)
if(NOT listingResult EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${listingResult}):\n${listing}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
    # A suite's line starts in the first column and ends its name with a dot; a typed or
    # parameterised suite adds a comment after it.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
        list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "")
foreach(suite IN LISTS suites)
    string(APPEND script "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
endforeach()
string(APPEND script "set(${TEST_LIST} ${suites})\n")
file(WRITE "${CTEST_FILE}" "${script}")
