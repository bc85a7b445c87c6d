# qzenTestDiscoverTests.cmake - run after a build by qzentest_discover_tests
# (cmake -P): asks the program for its menus with -list-tests and writes one
# ctest test per menu into QZ_TESTS_FILE. Only the lines with the listing's
# mark count: what the program prints itself is left out. A program that
# cannot list its menus fails the build, saying why.
# Input: -DQZ_EXECUTABLE=<program> -DQZ_SETTINGS=<file written at configure time>
cmake_minimum_required(VERSION 3.16)
include(${QZ_SETTINGS})
include(${CMAKE_CURRENT_LIST_DIR}/qzenTestDiscover.cmake)

if(QZ_LIBRARY_DIR)
  set(ENV{LD_LIBRARY_PATH} "${QZ_LIBRARY_DIR}:$ENV{LD_LIBRARY_PATH}")
endif()
execute_process(COMMAND ${QZ_EMULATOR} ${QZ_EXECUTABLE} -list-tests
  WORKING_DIRECTORY ${QZ_WORKING_DIRECTORY}
  TIMEOUT ${QZ_DISCOVERY_TIMEOUT}
  RESULT_VARIABLE theResult OUTPUT_VARIABLE theOutput ERROR_VARIABLE theErrors)
if(NOT theResult EQUAL 0)
  message(FATAL_ERROR "qzentest_discover_tests: '${QZ_EXECUTABLE} -list-tests' failed (${theResult}):\n${theOutput}${theErrors}")
endif()

# Appends a blank and aText's bracket form to the caller's theCode.
function(_qzentest_put aText)
  _qzentest_bracket(thePut "${aText}")
  set(theCode "${theCode} ${thePut}" PARENT_SCOPE)
endfunction()

# A menu whose every unit skipped ends its output with this line, and only
# when it exits 0 (the library prints it last); ctest then shows a skip.
set(theSkipExpression "(^|\n)\\*\\*\\* Every unit test skipped\n$")

set(theCode "# Menus of ${QZ_EXECUTABLE}, one test each (written by qzentest_discover_tests).\n")
set(theSeen "\n")
set(theFiles "\n")
set(theRest "${theOutput}")
set(theMark "qzentest-menu: ")
string(LENGTH "${theMark}" theMarkLength)
while(NOT theRest STREQUAL "")
  # One title a line, behind the mark; the lines are taken apart by
  # position, since a title may hold ';' or brackets, which CMake's lists
  # would split on.
  string(FIND "${theRest}" "\n" theEnd)
  if(theEnd EQUAL -1)
    set(theLine "${theRest}")
    set(theRest "")
  else()
    string(SUBSTRING "${theRest}" 0 ${theEnd} theLine)
    math(EXPR theEnd "${theEnd} + 1")
    string(SUBSTRING "${theRest}" ${theEnd} -1 theRest)
  endif()
  # The mark may stand behind text the program printed without a line end.
  string(FIND "${theLine}" "${theMark}" theAt)
  if(theAt EQUAL -1)
    continue() # the program's own output
  endif()
  math(EXPR theAt "${theAt} + ${theMarkLength}")
  string(SUBSTRING "${theLine}" ${theAt} -1 theTitle)
  string(FIND "${theSeen}" "\n${theTitle}\n" theKnown)
  if(theTitle STREQUAL "" OR NOT theKnown EQUAL -1)
    continue() # two menus of one title run together under one test
  endif()
  string(APPEND theSeen "${theTitle}\n")
  set(theName "${QZ_TEST_PREFIX}${theTitle}")

  string(APPEND theCode "add_test(")
  _qzentest_put("${theName}")
  foreach(theItem IN LISTS QZ_EMULATOR)
    _qzentest_put("${theItem}")
  endforeach()
  _qzentest_put("${QZ_EXECUTABLE}")
  _qzentest_put("-auto")
  _qzentest_put("-run")
  _qzentest_put("${theTitle}")
  foreach(theItem IN LISTS QZ_EXTRA_ARGS)
    _qzentest_put("${theItem}")
  endforeach()
  if(NOT QZ_JUNIT_DIR STREQUAL "")
    # A file name of safe bytes; titles that come out alike get a number.
    string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" theFile "${theName}")
    set(theNumber 1)
    set(theCandidate "${theFile}")
    string(FIND "${theFiles}" "\n${theCandidate}\n" theTaken)
    while(NOT theTaken EQUAL -1)
      math(EXPR theNumber "${theNumber} + 1")
      set(theCandidate "${theFile}-${theNumber}")
      string(FIND "${theFiles}" "\n${theCandidate}\n" theTaken)
    endwhile()
    string(APPEND theFiles "${theCandidate}\n")
    _qzentest_put("-junit")
    _qzentest_put("${QZ_JUNIT_DIR}/${theCandidate}.xml")
  endif()
  string(APPEND theCode ")\nset_tests_properties(")
  _qzentest_put("${theName}")
  string(APPEND theCode " PROPERTIES")
  _qzentest_put("WORKING_DIRECTORY")
  _qzentest_put("${QZ_WORKING_DIRECTORY}")
  _qzentest_put("ENVIRONMENT")
  _qzentest_put("QZ_TELNET_PORT=0")
  _qzentest_put("SKIP_REGULAR_EXPRESSION")
  _qzentest_put("${theSkipExpression}")
  foreach(theItem IN LISTS QZ_PROPERTIES)
    _qzentest_put("${theItem}")
  endforeach()
  string(APPEND theCode ")\n")
endwhile()

if(NOT QZ_JUNIT_DIR STREQUAL "")
  file(MAKE_DIRECTORY ${QZ_JUNIT_DIR})
endif()
file(WRITE ${QZ_TESTS_FILE} "${theCode}")
