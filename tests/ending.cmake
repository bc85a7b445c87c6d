# ending.cmake - a test program whose checks fail where the run does not see
# them end (before the main menu, outside any unit, in a unit left by
# longjmp, before exit, quick_exit or _exit), run as a subprocess per case
# by programs/ending/run-ending.py against the goldens in golden/ending/;
# the cases are that driver's table.
add_executable(qzEndingRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/ending/qzEndingRun.cpp)
target_link_libraries(qzEndingRun PRIVATE qzenTest)
target_compile_options(qzEndingRun PRIVATE ${QZ_WARNINGS})
# Debian's python3 runs the checks (shebang): python3-junitparser is its package.
set(theDriver ${CMAKE_CURRENT_SOURCE_DIR}/programs/ending/run-ending.py)
qz_driver_cases(theCases ${theDriver})
foreach(theCase IN LISTS theCases)
  add_test(NAME ending.${theCase}
    COMMAND ${theDriver} ${theCase}
      ${CMAKE_CURRENT_SOURCE_DIR}/golden/ending $<TARGET_FILE:qzEndingRun> ${CMAKE_CROSSCOMPILING_EMULATOR})
endforeach()
