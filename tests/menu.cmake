# menu.cmake - the menus' test programs, run as subprocesses against the
# golden screens in golden/menu/, by qzTestMenuTest (options, exit values)
# and by a telnet session with a real client on a private port.
foreach(theProgram qzMenuStrings qzMenuRecorder qzMenuNone qzMenuFailures qzMenuLongTitle)
  add_executable(${theProgram} ${CMAKE_CURRENT_SOURCE_DIR}/programs/menu/${theProgram}.cpp)
endforeach()
add_executable(qzMenuSingle ${CMAKE_CURRENT_SOURCE_DIR}/programs/menu/qzMenuStrings.cpp)
target_compile_definitions(qzMenuSingle PRIVATE QZ_MENU_SINGLE)
foreach(theProgram qzMenuStrings qzMenuRecorder qzMenuNone qzMenuFailures qzMenuLongTitle qzMenuSingle)
  target_link_libraries(${theProgram} PRIVATE qzenTest)
  target_compile_options(${theProgram} PRIVATE ${QZ_WARNINGS})
endforeach()

# A cross build runs the programs under the emulator, as ctest does.
qz_program_path(theStringsPath qzMenuStrings)
qz_program_path(theFailuresPath qzMenuFailures)
qz_program_path(theRecorderPath qzMenuRecorder)
target_compile_definitions(qzTestMenuTest PRIVATE
  QZ_MENU_STRINGS="${theStringsPath}"
  QZ_MENU_FAILURES="${theFailuresPath}"
  QZ_MENU_RECORDER="${theRecorderPath}")
add_dependencies(qzTestMenuTest qzMenuStrings qzMenuFailures qzMenuRecorder)

foreach(theCase
    strings_screens strings_help strings_blanks single_menu
    recorder_interactive recorder_auto recorder_auto_html recorder_end_of_input
    none_interactive none_auto_html long_title)
  string(REGEX REPLACE "_.*" "" thePrefix ${theCase})
  if(thePrefix STREQUAL "strings")
    set(theTarget qzMenuStrings)
  elseif(thePrefix STREQUAL "single")
    set(theTarget qzMenuSingle)
  elseif(thePrefix STREQUAL "long")
    set(theTarget qzMenuLongTitle)
  elseif(thePrefix STREQUAL "recorder")
    set(theTarget qzMenuRecorder)
  else()
    set(theTarget qzMenuNone)
  endif()
  qz_add_golden(menu/${theCase} ${theTarget})
endforeach()

math(EXPR theTelnetPort "${QZ_TEST_PORT_MENU} + 50")
add_test(NAME menu.TelnetSession
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/programs/menu/telnet-session.sh
    ${CMAKE_CURRENT_SOURCE_DIR}/golden/menu/telnet_session ${theTelnetPort}
    $<TARGET_FILE:qzMenuStrings> ${CMAKE_CROSSCOMPILING_EMULATOR})
if(NOT QZ_WITH_TELNET)
  set_tests_properties(menu.TelnetSession PROPERTIES DISABLED TRUE)
endif()

# A C++ exception a test throws passes through MainMenu to the program's
# own catch, in the supervised child and in one process alike (on the
# target too: the library's frames carry their unwind entries).
add_executable(qzMenuThrows ${CMAKE_CURRENT_SOURCE_DIR}/programs/menu/qzMenuThrows.cpp)
target_link_libraries(qzMenuThrows PRIVATE qzenTest)
target_compile_options(qzMenuThrows PRIVATE ${QZ_WARNINGS})
foreach(theMode supervised one-process)
  set(theArguments -auto)
  if(theMode STREQUAL "one-process")
    list(APPEND theArguments -one-process)
  endif()
  add_test(NAME menu.ThrowReachesMainsCatch.${theMode} COMMAND qzMenuThrows ${theArguments})
  set_tests_properties(menu.ThrowReachesMainsCatch.${theMode} PROPERTIES
    ENVIRONMENT "QZ_TELNET_PORT=0" PASS_REGULAR_EXPRESSION "caught by main: thrown by the test")
endforeach()
