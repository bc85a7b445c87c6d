# junit.cmake - what a CI server sees of a test program: the JUnit report read
# by an importer (python3-junitparser) and xmllint, its attributes beside
# GoogleTest's and ctest's, the console and HTML bytes unchanged by -junit,
# and -list/-run, all with the fixture program run as a subprocess.
add_executable(qzJUnitFixture ${CMAKE_CURRENT_SOURCE_DIR}/programs/junit/qzJUnitFixture.cpp)
target_link_libraries(qzJUnitFixture PRIVATE qzenTest)
target_compile_options(qzJUnitFixture PRIVATE ${QZ_WARNINGS})

# Debian's python3 runs the checks (shebang): python3-junitparser is its package.
foreach(theCase Report Bytes Peers Selection)
  add_test(NAME junit.${theCase}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-junit.py ${theCase}
      $<TARGET_FILE:qzJUnitFixture> $<TARGET_FILE:qzTestOptionsTest> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(junit.${theCase} PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0")
endforeach()

# The fixture's menus discovered as ctest tests, with every option of
# qzentest_discover_tests; disabled, as some of them fail on purpose:
# junit.Discovery runs each of them from ctest's own description of it.
qzentest_discover_tests(qzJUnitFixture TEST_PREFIX "fixture."
  EXTRA_ARGS -html JUNIT_DIR discovered-reports WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES DISABLED TRUE LABELS discovered)
add_test(NAME junit.Discovery
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-junit.py Discovery
    $<TARGET_FILE:qzJUnitFixture> ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR})

# The XML text of the reports is not exported from the library: its test
# builds its own copy.
target_sources(qzXmlTextTest PRIVATE ${PROJECT_SOURCE_DIR}/qzenTest/qzXmlText.cpp)

# QZTEST_SKIP in the report and in ctest: the skip fixture's menus become
# tests, disabled here (one fails on purpose); junit.Skips enables them in a
# ctest folder of its own and reads what ctest makes of each.
qzentest_discover_tests(qzEngineSkipRun TEST_PREFIX "skips." PROPERTIES DISABLED TRUE LABELS discovered)
add_test(NAME junit.Skips
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-junit.py Skips $<TARGET_FILE:qzEngineSkipRun> ${CMAKE_CTEST_COMMAND}
    ${CMAKE_CURRENT_BINARY_DIR}/qzEngineSkipRun_qzentest_tests.cmake ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(junit.Skips PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0")
