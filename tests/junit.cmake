# junit.cmake - what a CI server sees of a test program: the JUnit report read
# by an importer (python3-junitparser) and xmllint, its attributes beside
# GoogleTest's and ctest's, the console and HTML bytes unchanged by -junit,
# and -list/-run, all with the fixture program run as a subprocess.
# The programs time their units with the library's clock, a copy of it.
add_executable(qzJUnitFixture ${CMAKE_CURRENT_SOURCE_DIR}/programs/junit/qzJUnitFixture.cpp
  ${PROJECT_SOURCE_DIR}/platform/qzClock.cpp)
target_link_libraries(qzJUnitFixture PRIVATE qzenTest)
target_compile_options(qzJUnitFixture PRIVATE ${QZ_WARNINGS})
add_executable(qzJUnitRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/junit/qzJUnitRun.cpp
  ${PROJECT_SOURCE_DIR}/platform/qzClock.cpp)
target_link_libraries(qzJUnitRun PRIVATE qzenTest)
target_compile_options(qzJUnitRun PRIVATE ${QZ_WARNINGS})

foreach(theCase Report Bytes Peers Selection Strict)
  add_test(NAME junit.${theCase}
    COMMAND ${QZ_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-junit.py ${theCase}
      $<TARGET_FILE:qzJUnitFixture> $<TARGET_FILE:qzTestOptionsTest> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(junit.${theCase} PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0")
endforeach()

# The report file of a long run: killed, polled, short of memory or disk, on
# devices, in the strict form, with repeated names. A case that cannot run
# here (a tmpfs needs root) exits 77 after saying why.
# Shapes sees every write of the report through a preloaded library.
add_library(qzSnapshotWrites MODULE ${CMAKE_CURRENT_SOURCE_DIR}/junit/qzSnapshotWrites.cpp)
target_link_libraries(qzSnapshotWrites PRIVATE ${CMAKE_DL_LIBS})
foreach(theCase Kill Previous Memory FullDisk Devices Strict Names Shapes)
  add_test(NAME junitfile.${theCase}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-report-file.py ${theCase}
      $<TARGET_FILE:qzJUnitRun> ${CMAKE_CURRENT_SOURCE_DIR}/junit/junit-10.xsd ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(junitfile.${theCase} PROPERTIES SKIP_RETURN_CODE 77
    ENVIRONMENT "QZ_SNAPSHOT_LIBRARY=$<TARGET_FILE:qzSnapshotWrites>")
  if(QZ_SANITIZE)
    # A sanitizer's runtime takes address space that ulimit -v would refuse it.
    set_tests_properties(junitfile.${theCase} PROPERTIES ENVIRONMENT "QZ_SANITIZED=1")
  endif()
endforeach()

# The fixture's menus discovered as ctest tests, with every option of
# qzentest_discover_tests. junit.Discovery runs each of them again from
# ctest's own description of it, exit value and report; the lock keeps it
# and them from writing the same reports at once.
qzentest_discover_tests(qzJUnitFixture TEST_PREFIX "fixture."
  EXTRA_ARGS -html JUNIT_DIR discovered-reports WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES RESOURCE_LOCK qzJUnitFixture LABELS discovered)
# The menus that fail on purpose: their tests pass when the run reports
# failures (a crash still fails them). ctest reads this after the
# discovered tests.
set(theExpected ${CMAKE_CURRENT_BINARY_DIR}/qzJUnitFixture_expected.cmake)
file(WRITE ${theExpected}
  "set_tests_properties([==[fixture.Alpha]==] [==[fixture.Beta]==] [==[fixture.Hostile <&>]==]\n"
  "  PROPERTIES WILL_FAIL TRUE)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${theExpected})
add_test(NAME junit.Discovery
  COMMAND ${QZ_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-junit.py Discovery
    $<TARGET_FILE:qzJUnitFixture> ${CMAKE_CTEST_COMMAND} ${CMAKE_BINARY_DIR})
set_tests_properties(junit.Discovery PROPERTIES RESOURCE_LOCK qzJUnitFixture)

# A program that prints lines of its own around MainMenu: its menus alone
# become tests, and they run (one title begins with '-').
add_executable(qzNoisyFixture ${CMAKE_CURRENT_SOURCE_DIR}/programs/junit/qzNoisyFixture.cpp)
target_link_libraries(qzNoisyFixture PRIVATE qzenTest)
target_compile_options(qzNoisyFixture PRIVATE ${QZ_WARNINGS})
qzentest_discover_tests(qzNoisyFixture TEST_PREFIX "noisy.")

# The XML text of the reports is not exported from the library: its test
# builds its own copy.
target_sources(qzXmlTextTest PRIVATE ${PROJECT_SOURCE_DIR}/qzenTest/qzXmlText.cpp)

# QZTEST_SKIP in the report and in ctest: the skip fixture's menus are
# discovered as tests, but kept out of this ctest run (one fails on purpose,
# two skip); junit.Skips runs them in a ctest folder of its own and reads
# what ctest makes of each.
qzentest_discover_tests(qzEngineSkipRun TEST_PREFIX "skips." PROPERTIES LABELS discovered)
get_property(theIncludes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
list(REMOVE_ITEM theIncludes ${CMAKE_CURRENT_BINARY_DIR}/qzEngineSkipRun_qzentest_include.cmake)
set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${theIncludes})
add_test(NAME junit.Skips
  COMMAND ${QZ_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-junit.py Skips $<TARGET_FILE:qzEngineSkipRun>
    ${CMAKE_CTEST_COMMAND} ${CMAKE_CURRENT_BINARY_DIR}/qzEngineSkipRun_qzentest_tests.cmake
    ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(junit.Skips PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0")
# The supervised run's records: their own copy of the relay and its ring,
# which the library does not export.
target_sources(qzTestRelayTest PRIVATE ${PROJECT_SOURCE_DIR}/qzenTest/qzTestRelay.cpp
  ${PROJECT_SOURCE_DIR}/platform/qzChild.cpp ${PROJECT_SOURCE_DIR}/platform/qzClock.cpp)
