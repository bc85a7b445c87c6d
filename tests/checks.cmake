# checks.cmake - the checks that show their values and the fatal forms: a
# test program built without exceptions, run against the goldens in
# golden/checks/, and the compiler's refusal of an ASSERT in a function
# that returns a value.
add_executable(qzChecksRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/checks/qzChecksRun.cpp)
target_link_libraries(qzChecksRun PRIVATE qzenTest)
target_compile_options(qzChecksRun PRIVATE ${QZ_WARNINGS} -fno-exceptions)

qz_add_golden(checks/console qzChecksRun)
qz_add_golden(checks/html qzChecksRun)

add_test(NAME checks.AssertNeedsAVoidFunction
  COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
    "-DINCLUDES=${PROJECT_SOURCE_DIR}/qzenTest;${PROJECT_SOURCE_DIR}/platform"
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/assert-return
    -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/assert-return.cmake)
