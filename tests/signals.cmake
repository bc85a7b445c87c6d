# signals.cmake - a test program that signals end, or try to end, from
# outside, from the test itself and from a second thread, run as a real
# process per group of cases by programs/signals/run-signals.py. Left out of
# sanitizer builds: their runtime takes the same signals for its own reports.
if(NOT QZ_SANITIZE)
  find_package(Threads REQUIRED)
  add_executable(qzSignalRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/signals/qzSignalRun.cpp)
  target_link_libraries(qzSignalRun PRIVATE qzenTest Threads::Threads)
  target_compile_options(qzSignalRun PRIVATE ${QZ_WARNINGS})
  foreach(theGroup external raised thread interactive timers pipes closed fork reset)
    add_test(NAME signals.${theGroup}
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/programs/signals/run-signals.py ${theGroup}
        $<TARGET_FILE:qzSignalRun> ${CMAKE_CROSSCOMPILING_EMULATOR})
  endforeach()
endif()
