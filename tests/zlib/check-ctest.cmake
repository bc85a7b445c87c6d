# check-ctest.cmake - runs the zlib suite's discovered tests (TESTS) in a
# ctest folder of their own (WORK) and fails unless ctest lists every case
# as "Menu/case", passes six, shows the SD-card case skipped, and each wrote
# a JUnit file of its own under JUNIT named after the program.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/CTestTestfile.cmake "include([==[${TESTS}]==])\n")
file(GLOB theOld ${JUNIT}/qzZlibSuite.*.xml)
if(theOld)
  file(REMOVE ${theOld})
endif()
execute_process(COMMAND ${CTEST} --test-dir ${WORK} RESULT_VARIABLE theResult OUTPUT_VARIABLE theOutput
  ERROR_VARIABLE theOutput)
message("${theOutput}")
set(theCases "Checksum/adler32" "Checksum/crc32" "Checksum/crc32 combine" "Compress/round trip" "Compress/bound"
  "Compress/corrupt input")
foreach(theCase IN LISTS theCases)
  string(FIND "${theOutput}" "zlib.${theCase} ." theAt)
  string(REGEX MATCH "zlib\\.${theCase} \\.+ +Passed" thePassed "${theOutput}")
  if(theAt EQUAL -1 OR NOT thePassed)
    message(FATAL_ERROR "the case ${theCase} is not a passing test of its own")
  endif()
endforeach()
if(NOT theOutput MATCHES "zlib\\.Storage/sd card \\.+\\*\\*\\*Skipped")
  message(FATAL_ERROR "the SD-card case does not show as skipped")
endif()
if(NOT theResult EQUAL 0 OR NOT theOutput MATCHES "100% tests passed, 0 tests failed out of 7")
  message(FATAL_ERROR "ctest did not run seven tests without a failure (${theResult})")
endif()
file(GLOB theFiles ${JUNIT}/qzZlibSuite.*.xml)
list(LENGTH theFiles theCount)
if(NOT theCount EQUAL 7)
  message(FATAL_ERROR "${theCount} JUnit files named after the program, not 7: ${theFiles}")
endif()
