# crash.cmake - a test program that crashes, hangs or ends well, run as a
# subprocess per case by programs/crash/run-crash.py against the goldens in
# golden/crash/; the cases are that driver's table. Left out of sanitizer
# builds: their runtime takes the same signals for its own reports.
if(NOT QZ_SANITIZE)
  # The telnet case's client port.
  qz_driver_tests(crash qzCrashRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/crash/qzCrashRun.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/programs/crash/run-crash.py GOLDEN
    ENVIRONMENT "QZ_CRASH_TELNET_PORT=${QZ_TEST_PORT_CRASH}")
  if(NOT QZ_WITH_TELNET)
    set_tests_properties(crash.telnet PROPERTIES DISABLED TRUE)
  endif()
endif()
