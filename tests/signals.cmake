# signals.cmake - a test program that signals end, or try to end, from
# outside, from the test itself and from a second thread, run as a real
# process per group of cases by programs/signals/run-signals.py; the groups
# are that driver's table. Left out of sanitizer builds: their runtime takes
# the same signals for its own reports.
if(NOT QZ_SANITIZE)
  qz_driver_tests(signals qzSignalRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/signals/qzSignalRun.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/programs/signals/run-signals.py)
endif()
