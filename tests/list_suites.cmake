# Writes the CTest file that runs the test binary once per group of test
# suites. Called after each link of the binary with TEST_EXE (the binary)
# and OUTPUT (the file that CTest includes). The sanitized binary spends
# about 0.8 s of CPU to start and exit (it registers the sanitizers' data of
# every global, then the leak check scans the heap), more than most suites
# take to run: one process per suite spent half of a whole run on starting.
# Eight consecutive suites share one process; a test's name lists its
# suites, so a failure still names the suite it is in.
execute_process(
  COMMAND "${TEST_EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE rc
  TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed (${rc})")
endif()
set(group_size 8)
# A suite line starts in the first column and ends with '.', perhaps
# followed by a comment on its type parameter; case lines are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(count 0)
set(names "")
set(filter "")
set(in_group 0)
macro(flush_group)
  if(in_group GREATER 0)
    string(APPEND content
      "add_test([=[${names}]=] [=[${TEST_EXE}]=] [=[--gtest_filter=${filter}]=])\n"
      "set_tests_properties([=[${names}]=] PROPERTIES TIMEOUT 900)\n")
    set(names "")
    set(filter "")
    set(in_group 0)
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(in_group GREATER 0)
      string(APPEND names "+")
      string(APPEND filter ":")
    endif()
    string(APPEND names "${suite}")
    string(APPEND filter "${suite}.*")
    math(EXPR in_group "${in_group} + 1")
    math(EXPR count "${count} + 1")
    if(in_group EQUAL group_size)
      flush_group()
    endif()
  endif()
endforeach()
flush_group()
if(count EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} lists no test suite")
endif()
file(WRITE "${OUTPUT}" "${content}")
