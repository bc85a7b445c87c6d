# runs.cmake - -repeat, -shuffle and -seed: the fixture program's runs
# against the goldens in golden/runs/ (the same orders on every machine),
# and check-runs.py for seeds, orders, exit values and the JUnit report.
add_executable(qzRunsFixture ${CMAKE_CURRENT_SOURCE_DIR}/programs/runs/qzRunsFixture.cpp)
target_link_libraries(qzRunsFixture PRIVATE qzenTest)
target_compile_options(qzRunsFixture PRIVATE ${QZ_WARNINGS})

foreach(theCase repeat shuffle repeat_shuffle_html run_repeat)
  qz_add_golden(runs/${theCase} qzRunsFixture)
endforeach()

add_test(NAME runs.Controls
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/runs/check-runs.py
    $<TARGET_FILE:qzRunsFixture> $<TARGET_FILE:qzChecksRun> ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(runs.Controls PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0")
