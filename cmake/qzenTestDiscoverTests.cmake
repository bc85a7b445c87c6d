# qzenTestDiscoverTests.cmake - run after a build by qzentest_discover_tests
# (cmake -P): asks the program for its menus with -list-tests and writes one
# ctest test per case (QZTEST_CASE), and per hand-written menu, into
# QZ_TESTS_FILE. Only the lines with the listing's marks count: what the
# program prints itself is left out. A program that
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

# Adds to the caller's theCode the test theName that runs the program with
# -run thePattern; a name met before (two menus or cases of one name, which
# that -run runs together) adds nothing. A function, not a macro: the
# names are data, never CMake code.
function(_qzentest_add_test theName thePattern)
  string(FIND "${theSeen}" "\n${theName}\n" theKnown)
  if(theKnown EQUAL -1)
    string(APPEND theSeen "${theName}\n")
    string(APPEND theCode "add_test(")
    _qzentest_put("${theName}")
    foreach(theItem IN LISTS QZ_EMULATOR)
      _qzentest_put("${theItem}")
    endforeach()
    _qzentest_put("${QZ_EXECUTABLE}")
    _qzentest_put("-auto")
    _qzentest_put("-run")
    _qzentest_put("${thePattern}")
    foreach(theItem IN LISTS QZ_EXTRA_ARGS)
      _qzentest_put("${theItem}")
    endforeach()
    if(NOT QZ_JUNIT_DIR STREQUAL "")
      # A file name of safe bytes, after the program's target, so that two
      # programs with a menu of one title never share it; names that come
      # out alike get a number.
      string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" theFile "${QZ_TARGET}.${theName}")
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
  endif()
  set(theCode "${theCode}" PARENT_SCOPE)
  set(theSeen "${theSeen}" PARENT_SCOPE)
  set(theFiles "${theFiles}" PARENT_SCOPE)
endfunction()

# A menu becomes a test once the next menu's line (or the end) shows that
# no case followed it: a menu of cases has a test per case instead.
function(_qzentest_end_menu)
  if(NOT theMenu STREQUAL "" AND NOT thefMenuHasCases)
    _qzentest_add_test("${QZ_TEST_PREFIX}${theMenu}" "${theMenu}")
  endif()
  set(theCode "${theCode}" PARENT_SCOPE)
  set(theSeen "${theSeen}" PARENT_SCOPE)
  set(theFiles "${theFiles}" PARENT_SCOPE)
endfunction()

set(theCode "# Menus and cases of ${QZ_EXECUTABLE}, one test each (written by qzentest_discover_tests).\n")
set(theSeen "\n")
set(theFiles "\n")
set(theRest "${theOutput}")
set(theMenu "")
set(thefMenuHasCases FALSE)
set(theMenuMark "qzentest-menu: ")
set(theCaseMark "qzentest-case: ")
string(LENGTH "${theMenuMark}" theMarkLength)
while(NOT theRest STREQUAL "")
  # One title or case name a line, behind its mark; the lines are taken
  # apart by position, since a title may hold ';' or brackets, which
  # CMake's lists would split on.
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
  string(FIND "${theLine}" "${theMenuMark}" theAt)
  string(FIND "${theLine}" "${theCaseMark}" theCaseAt)
  if(NOT theAt EQUAL -1)
    _qzentest_end_menu()
    math(EXPR theAt "${theAt} + ${theMarkLength}")
    string(SUBSTRING "${theLine}" ${theAt} -1 theMenu)
    set(thefMenuHasCases FALSE)
  elseif(NOT theCaseAt EQUAL -1 AND NOT theMenu STREQUAL "")
    # A case of the menu above: "Menu/case", which -run selects exactly.
    math(EXPR theCaseAt "${theCaseAt} + ${theMarkLength}")
    string(SUBSTRING "${theLine}" ${theCaseAt} -1 theCase)
    set(thefMenuHasCases TRUE)
    if(NOT theCase STREQUAL "")
      _qzentest_add_test("${QZ_TEST_PREFIX}${theMenu}/${theCase}" "${theMenu}/${theCase}")
    endif()
  endif()
endwhile()
_qzentest_end_menu()

if(NOT QZ_JUNIT_DIR STREQUAL "")
  file(MAKE_DIRECTORY ${QZ_JUNIT_DIR})
endif()
file(WRITE ${QZ_TESTS_FILE} "${theCode}")
