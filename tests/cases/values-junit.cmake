# values-junit.cmake - runs PROGRAM (qzCasesRun, behind its emulator) with
# -run Math/clamp -values -junit in WORK and fails unless the report's
# failures show both values, with and without a message.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(ENV{QZ_TELNET_PORT} 0)
execute_process(COMMAND ${PROGRAM} -run Math/clamp -values -junit values.xml WORKING_DIRECTORY ${WORK}
  OUTPUT_QUIET RESULT_VARIABLE theResult)
file(READ ${WORK}/values.xml theReport)
foreach(theLine
    "cases.src(103) : error: Clamp(12, 0, 10) != 11 : left 10, right 11\n</failure>"
    "cases.src(104) : error: Clamp(-3, 0, 10) not &lt;= -1 : left 0, right -1 : below\n</failure>")
  string(FIND "${theReport}" "${theLine}" theAt)
  if(theAt EQUAL -1)
    message(FATAL_ERROR "the report lacks '${theLine}':\n${theReport}")
  endif()
endforeach()
if(NOT theResult EQUAL 2)
  message(FATAL_ERROR "exit value ${theResult}, not the 2 failures")
endif()
