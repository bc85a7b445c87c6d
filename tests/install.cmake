# install.cmake - the installed package works for find_package and pkg-config
# (a host check: not for cross or sanitizer builds).
# Its consumer program uses the command interpreter.
if(NOT CMAKE_CROSSCOMPILING AND NOT QZ_SANITIZE AND QZ_WITH_COMMANDLINE)
  add_test(NAME install.PackageBuildsProgramsAndExamples
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install/run-install-test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
endif()
