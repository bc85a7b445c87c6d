# cases.cmake - QZTEST_CASE: a program of cases beside a hand-written menu,
# run against the goldens in golden/cases/ (unattended, by hand, selected
# by case, listed for discovery).
add_executable(qzCasesRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/cases/qzCasesRun.cpp)
target_link_libraries(qzCasesRun PRIVATE qzenTest)
set_target_properties(qzCasesRun PROPERTIES CXX_STANDARD 11 CXX_STANDARD_REQUIRED ON)
target_compile_options(qzCasesRun PRIVATE ${QZ_WARNINGS})

foreach(theCase auto interactive list_tests run_case no_match run_skip values_html)
  qz_add_golden(cases/${theCase} qzCasesRun)
endforeach()

# -values reaches the JUnit report too: the failure's message holds both values.
add_test(NAME cases.ValuesInJUnit
  COMMAND ${CMAKE_COMMAND} "-DPROGRAM=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:qzCasesRun>"
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/cases-values -P ${CMAKE_CURRENT_SOURCE_DIR}/cases/values-junit.cmake)
