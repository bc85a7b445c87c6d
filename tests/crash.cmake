# crash.cmake - a test program that crashes, hangs or ends well, run as a
# subprocess per case by programs/crash/run-crash.py against the goldens in
# golden/crash/; the cases are that driver's table. Left out of sanitizer
# builds: their runtime takes the same signals for its own reports.
if(NOT QZ_SANITIZE)
  find_package(Threads REQUIRED)
  add_executable(qzCrashRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/crash/qzCrashRun.cpp)
  target_link_libraries(qzCrashRun PRIVATE qzenTest Threads::Threads)
  target_compile_options(qzCrashRun PRIVATE ${QZ_WARNINGS})
  set(theDriver ${CMAKE_CURRENT_SOURCE_DIR}/programs/crash/run-crash.py)
  qz_driver_cases(theCases ${theDriver})
  foreach(theCase IN LISTS theCases)
    # The host interpreter by path: a target command would run under the emulator.
    add_test(NAME crash.${theCase}
      COMMAND ${QZ_PYTHON} ${theDriver} ${theCase}
        ${CMAKE_CURRENT_SOURCE_DIR}/golden/crash $<TARGET_FILE:qzCrashRun> ${CMAKE_CROSSCOMPILING_EMULATOR})
    # The telnet case's client port.
    set_tests_properties(crash.${theCase} PROPERTIES ENVIRONMENT "QZ_CRASH_TELNET_PORT=${QZ_TEST_PORT_CRASH}")
  endforeach()
endif()
