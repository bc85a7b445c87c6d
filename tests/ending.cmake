# ending.cmake - a test program whose checks fail where the run does not see
# them end (before the main menu, outside any unit, in a unit left by
# longjmp, before exit, quick_exit or _exit), run as a subprocess per case
# by programs/ending/run-ending.py against the goldens in golden/ending/;
# the cases are that driver's table.
qz_driver_tests(ending qzEndingRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/ending/qzEndingRun.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/programs/ending/run-ending.py GOLDEN)
