# Read by ctest before it runs the tests: adds one test for each case of
# each GoogleTest binary in `binaries`, named once and short, "Program/help"
# for a row of a table and "Rules.Display" for a plain test, so that every
# line of ctest's output fits 100 columns.
set(named)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND "${binary}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${binary} --gtest_list_tests failed: ${listing}")
  endif()
  # What follows '#' is GoogleTest's note on a parameter, not the name; it
  # goes before the listing is split into lines, since a row's text may
  # hold ';', '[' or ']', which a CMake list reads as its own.
  string(REGEX REPLACE " *#[^\n]*" "" listing "${listing}")
  string(REGEX MATCHALL "\n  +[^\n]*" cases "\n${listing}")
  list(LENGTH cases wanted)
  set(added 0)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Running main|^$")
      continue()
    elseif(line MATCHES "^  +(.*)$")
      set(test "${CMAKE_MATCH_1}")
      if(suite MATCHES "^[^/]+/(.+)\\.$" AND test MATCHES "^[^/]+/(.+)$")
        # A row of a table: the suite and the row's name.
        set(name "${CMAKE_MATCH_1}")
        string(REGEX REPLACE "^[^/]+/(.+)\\.$" "\\1" table "${suite}")
        set(name "${table}/${name}")
      else()
        set(name "${suite}${test}")
      endif()
      # A table with two tests would give both rows one name: ctest would
      # list the name twice, and -R would pick both.
      list(FIND named "${name}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "two cases would be the test ${name}: give each table one test")
      endif()
      list(APPEND named "${name}")
      add_test("${name}" "${binary}" "--gtest_filter=${suite}${test}" --gtest_brief=1)
      # A case that skips itself exits 0 as GoogleTest has it; ctest is told.
      set_tests_properties("${name}" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
      math(EXPR added "${added} + 1")
    else()
      set(suite "${line}")
    endif()
  endforeach()
  # Every case the binary lists is a test, or ctest would run fewer than
  # there are without a word.
  if(NOT added EQUAL wanted)
    message(FATAL_ERROR "${binary} lists ${wanted} cases, of which ${added} became tests")
  endif()
endforeach()
