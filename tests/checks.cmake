# checks.cmake - the checks that show their values and the fatal forms: a
# test program built for size and without exceptions, run against the
# goldens in golden/checks/; the table of cases again built for size, where
# each of these checks is one call. The compiler's refusal of an ASSERT in
# a function that returns a value is in refusals.cmake.
add_executable(qzChecksRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/checks/qzChecksRun.cpp)
target_link_libraries(qzChecksRun PRIVATE qzenTest)
target_compile_options(qzChecksRun PRIVATE ${QZ_WARNINGS} -fno-exceptions -Os)

add_executable(qzTestChecksSizeTest ${CMAKE_CURRENT_SOURCE_DIR}/qzTestChecksTest.cpp)
target_link_libraries(qzTestChecksSizeTest PRIVATE qzenTest GTest::gtest_main)
set_target_properties(qzTestChecksSizeTest PROPERTIES CXX_STANDARD 14 CXX_STANDARD_REQUIRED ON)
target_compile_options(qzTestChecksSizeTest PRIVATE ${QZ_WARNINGS} -Os)
gtest_discover_tests(qzTestChecksSizeTest TEST_PREFIX "size." DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0" ENVIRONMENT_MODIFICATION "QZ_LOG_LEVEL=set:3")

qz_add_golden(checks/console qzChecksRun)
qz_add_golden(checks/html qzChecksRun)
