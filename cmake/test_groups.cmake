# Run after a test program is built (cmake -P): lists its tests and writes the ctest file that runs them
# one suite per process. Each test process pays the program's start (under emulation about a third of a
# second, more than most tests take), so a suite run as one process costs a fraction of its tests run
# one by one.
#   PROGRAM   the test program          NAME   its target's name (the variable NAME_TESTS lists the tests)
#   OUT       the file to write         DIR    the working directory of its tests
#   ALONE     tests that keep a process of their own (Suite.Test; their cost or cores are their own)
#   SUITES_ALONE  suites whose tests each keep a process of their own
#   TIMEOUT   a test's time limit in seconds; a suite's run may take 30 s a test where that is longer
# Lists come separated by "|".
# A suite's test named ALONE runs on its own and the rest of the suite without it. A test that skips
# itself (it prints "Skipped" and its reason) counts as skipped only where it runs on its own: in a suite's
# run it is listed in the output, and the run passes when no test failed.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests WORKING_DIRECTORY "${DIR}"
  OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _result TIMEOUT 120)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${_result}):\n${_listing}\n${_errors}")
endif()

string(REPLACE "|" ";" ALONE "${ALONE}")
string(REPLACE "|" ";" SUITES_ALONE "${SUITES_ALONE}")
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
  # A value-parameterized test carries its parameter after "  # ".
  string(REGEX REPLACE "  #.*" "" _line "${_line}")
  if(_line MATCHES "^([^ ].*)\\.$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    set(_tests_${_suite} "")
  elseif(_line MATCHES "^  ([^ ]+)$" AND NOT _suite STREQUAL "")
    set(_test "${CMAKE_MATCH_1}")
    # Disabled tests run only when asked for by name; no ctest entry runs them.
    if(NOT _test MATCHES "^DISABLED_" AND NOT _suite MATCHES "^DISABLED_")
      list(APPEND _tests_${_suite} "${_test}")
    endif()
  endif()
endforeach()

set(_script "")
set(_names "")
set(_skips "")
foreach(_suite IN LISTS _suites)
  set(_grouped "")
  set(_left_out "")
  foreach(_test IN LISTS _tests_${_suite})
    set(_full "${_suite}.${_test}")
    if(_full IN_LIST ALONE OR _suite IN_LIST SUITES_ALONE)
      string(APPEND _script "add_test([=[${_full}]=] [==[${PROGRAM}]==] [=[--gtest_filter=${_full}]=])\n"
        "set_tests_properties([=[${_full}]=] PROPERTIES TIMEOUT ${TIMEOUT})\n")
      list(APPEND _names "${_full}")
      list(APPEND _skips "${_full}")
      list(APPEND _left_out "${_full}")
    else()
      list(APPEND _grouped "${_test}")
    endif()
  endforeach()
  if(_grouped)
    set(_filter "${_suite}.*")
    if(_left_out)
      list(JOIN _left_out ":" _minus)
      string(APPEND _filter "-${_minus}")
    endif()
    list(LENGTH _grouped _count)
    # Each test of the suite may take its share of the default limit, and the whole at least that.
    math(EXPR _timeout "${_count} * 30")
    if(_timeout LESS TIMEOUT)
      set(_timeout ${TIMEOUT})
    endif()
    string(APPEND _script "add_test([=[${_suite}]=] [==[${PROGRAM}]==] [=[--gtest_filter=${_filter}]=])\n"
      "set_tests_properties([=[${_suite}]=] PROPERTIES TIMEOUT ${_timeout} COST ${_count})\n")
    list(APPEND _names "${_suite}")
  endif()
endforeach()
foreach(_name IN LISTS _names)
  string(APPEND _script "set_tests_properties([=[${_name}]=] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==])\n")
endforeach()
foreach(_name IN LISTS _skips)
  string(APPEND _script "set_tests_properties([=[${_name}]=] PROPERTIES SKIP_REGULAR_EXPRESSION \": Skipped.[A-Za-z]\")\n")
endforeach()
string(REPLACE ";" "]=] [=[" _quoted "${_names}")
string(APPEND _script "set(${NAME}_TESTS [=[${_quoted}]=])\n")
file(WRITE "${OUT}" "${_script}")
