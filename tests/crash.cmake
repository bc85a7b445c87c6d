# crash.cmake - a test program that crashes, hangs or ends well, run as a
# subprocess per case by programs/crash/run-crash.py against the goldens in
# golden/crash/. Left out of sanitizer builds: their runtime takes the same
# signals for its own reports.
if(NOT QZ_SANITIZE)
  find_package(Threads REQUIRED)
  add_executable(qzCrashRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/crash/qzCrashRun.cpp)
  target_link_libraries(qzCrashRun PRIVATE qzenTest Threads::Threads)
  target_compile_options(qzCrashRun PRIVATE ${QZ_WARNINGS})
  # The host interpreter by path: a target command would run under the emulator.
  foreach(theCase segv abort recursion fpe bus free outside hang telnet clean clean_timeout steps slow_interactive hang_killed)
    add_test(NAME crash.${theCase}
      COMMAND ${QZ_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/programs/crash/run-crash.py ${theCase}
        ${CMAKE_CURRENT_SOURCE_DIR}/golden/crash $<TARGET_FILE:qzCrashRun> ${CMAKE_CROSSCOMPILING_EMULATOR})
  endforeach()
  set_tests_properties(crash.telnet PROPERTIES ENVIRONMENT "QZ_CRASH_TELNET_PORT=${QZ_TEST_PORT_CRASH}")
endif()
