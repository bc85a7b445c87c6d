# signals.cmake - a test program that signals end, or try to end, from
# outside, from the test itself and from a second thread, run as a real
# process per group of cases by programs/signals/run-signals.py; the groups
# are that driver's table. Left out of sanitizer builds: their runtime takes
# the same signals for its own reports.
if(NOT QZ_SANITIZE)
  find_package(Threads REQUIRED)
  add_executable(qzSignalRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/signals/qzSignalRun.cpp)
  target_link_libraries(qzSignalRun PRIVATE qzenTest Threads::Threads)
  target_compile_options(qzSignalRun PRIVATE ${QZ_WARNINGS})
  set(theDriver ${CMAKE_CURRENT_SOURCE_DIR}/programs/signals/run-signals.py)
  qz_driver_cases(theGroups ${theDriver})
  foreach(theGroup IN LISTS theGroups)
    add_test(NAME signals.${theGroup}
      COMMAND ${theDriver} ${theGroup}
        $<TARGET_FILE:qzSignalRun> ${CMAKE_CROSSCOMPILING_EMULATOR})
  endforeach()
endif()
