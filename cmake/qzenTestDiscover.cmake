# qzenTestDiscover.cmake - qzentest_discover_tests(): one ctest test per case
# (QZTEST_CASE) and per hand-written menu of a qzenTest program. After each
# build the program is asked for its menus and cases (-list-tests, through
# the target's CROSSCOMPILING_EMULATOR when cross-compiling): each case
# becomes a test "<prefix>Menu/case" that runs `PROGRAM -auto -run Menu/case`,
# each hand-written menu one that runs `PROGRAM -auto -run <title>`; other
# lines the program prints are left out.
#
#   qzentest_discover_tests(TARGET
#     [TEST_PREFIX prefix]        test names are prefix + menu title, or prefix + Menu/case
#     [EXTRA_ARGS arg...]         more arguments for each test's run
#     [JUNIT_DIR dir]             each test writes dir/<target>.<prefix+name>.xml (-junit)
#     [PROPERTIES name value...]  test properties, as for set_tests_properties
#     [WORKING_DIRECTORY dir]     where the tests run (default: the current binary dir)
#     [DISCOVERY_TIMEOUT seconds] how long -list-tests may take (default 60))
#
# A test passes when every check of its menu or case passed (exit value 0),
# and is skipped when it skipped every unit (QZTEST_SKIP) and failed none
# (SKIP_REGULAR_EXPRESSION, on the line the library prints then). The tests
# run with QZ_TELNET_PORT=0 unless PROPERTIES sets ENVIRONMENT. Titles may hold
# any byte but a line end; a value of PROPERTIES that is a list needs its
# semicolons escaped (\;), as for any CMake function.
set(_QZENTEST_DISCOVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/qzenTestDiscoverTests.cmake)

# Sets theVar to aText as a CMake bracket argument, which stands for exactly
# aText: no escapes, no variables, no list splitting.
function(_qzentest_bracket theVar aText)
  set(theEquals "")
  while(aText MATCHES "\\]${theEquals}\\]" OR aText MATCHES "\\]${theEquals}$")
    string(APPEND theEquals "=")
  endwhile()
  set(${theVar} "[${theEquals}[${aText}]${theEquals}]" PARENT_SCOPE)
endfunction()

function(qzentest_discover_tests theTarget)
  cmake_parse_arguments(PARSE_ARGV 1 QZ "" "TEST_PREFIX;JUNIT_DIR;WORKING_DIRECTORY;DISCOVERY_TIMEOUT"
    "EXTRA_ARGS;PROPERTIES")
  if(QZ_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qzentest_discover_tests: unknown arguments: ${QZ_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${theTarget})
    message(FATAL_ERROR "qzentest_discover_tests: ${theTarget} is not a target")
  endif()
  if(NOT QZ_WORKING_DIRECTORY)
    set(QZ_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT QZ_DISCOVERY_TIMEOUT)
    set(QZ_DISCOVERY_TIMEOUT 60)
  endif()
  if(QZ_JUNIT_DIR AND NOT IS_ABSOLUTE "${QZ_JUNIT_DIR}")
    set(QZ_JUNIT_DIR ${CMAKE_CURRENT_BINARY_DIR}/${QZ_JUNIT_DIR})
  endif()
  get_property(theEmulator TARGET ${theTarget} PROPERTY CROSSCOMPILING_EMULATOR)
  if(NOT CMAKE_CROSSCOMPILING)
    set(theEmulator "")
  endif()

  # The listing finds the library even in a program built without a run
  # path (as for a device).
  set(theLibraryDir "")
  if(TARGET qzenTest::qzenTest)
    set(theLibraryDir "-DQZ_LIBRARY_DIR=$<TARGET_FILE_DIR:qzenTest::qzenTest>")
  endif()

  # What the discovery after the build needs, written as CMake code.
  set(theStem ${CMAKE_CURRENT_BINARY_DIR}/${theTarget}_qzentest)
  set(theCode "")
  foreach(theName TEST_PREFIX JUNIT_DIR WORKING_DIRECTORY DISCOVERY_TIMEOUT)
    _qzentest_bracket(theValue "${QZ_${theName}}")
    string(APPEND theCode "set(QZ_${theName} ${theValue})\n")
  endforeach()
  set(QZ_EMULATOR ${theEmulator})
  foreach(theName EXTRA_ARGS PROPERTIES EMULATOR)
    string(APPEND theCode "set(QZ_${theName})\n")
    foreach(theItem IN LISTS QZ_${theName})
      _qzentest_bracket(theValue "${theItem}")
      string(APPEND theCode "list(APPEND QZ_${theName} ${theValue})\n")
    endforeach()
  endforeach()
  string(APPEND theCode "set(QZ_TESTS_FILE [==[${theStem}_tests.cmake]==])\n")
  _qzentest_bracket(theValue "${theTarget}")
  string(APPEND theCode "set(QZ_TARGET ${theValue})\n")
  # Written only when it changes, and the program is linked again when it
  # does: the tests are listed anew with the new settings.
  set(theSettings ${theStem}_settings.cmake)
  set(theOldCode "")
  if(EXISTS ${theSettings})
    file(READ ${theSettings} theOldCode)
  endif()
  if(NOT theOldCode STREQUAL theCode)
    file(WRITE ${theSettings} "${theCode}")
  endif()
  set_property(TARGET ${theTarget} APPEND PROPERTY LINK_DEPENDS ${theSettings})

  add_custom_command(TARGET ${theTarget} POST_BUILD
    BYPRODUCTS ${theStem}_tests.cmake
    COMMAND ${CMAKE_COMMAND} "-DQZ_EXECUTABLE=$<TARGET_FILE:${theTarget}>"
      "-DQZ_SETTINGS=${theSettings}" ${theLibraryDir} -P "${_QZENTEST_DISCOVER_SCRIPT}"
    COMMENT "Listing the menus and cases of ${theTarget} for ctest"
    VERBATIM)

  # ctest reads this; before the first build it shows that the program is missing.
  file(WRITE ${theStem}_include.cmake
    "if(EXISTS [==[${theStem}_tests.cmake]==])\n"
    "  include([==[${theStem}_tests.cmake]==])\n"
    "else()\n"
    "  add_test([==[${theTarget}_NOT_BUILT]==] [==[${theTarget}_NOT_BUILT]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${theStem}_include.cmake)
endfunction()
