# cases.cmake - QZTEST_CASE: a program of cases beside a hand-written menu,
# run against the goldens in golden/cases/ (unattended, by hand, selected
# by case, listed for discovery).
add_executable(qzCasesRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/cases/qzCasesRun.cpp)
target_link_libraries(qzCasesRun PRIVATE qzenTest)
set_target_properties(qzCasesRun PROPERTIES CXX_STANDARD 11 CXX_STANDARD_REQUIRED ON)
target_compile_options(qzCasesRun PRIVATE ${QZ_WARNINGS})

foreach(theCase auto interactive)
  qz_add_golden(cases/${theCase} qzCasesRun)
endforeach()
