# robust.cmake - the robustness tests: the program they attack (also used by
# scripts/test-hostile.sh), the allocation-failure sweep and the report faults.
if(QZ_WITH_COMMANDLINE)
  add_executable(qzRobustProgram ${CMAKE_CURRENT_SOURCE_DIR}/robust/qzRobustProgram.cpp)
  target_link_libraries(qzRobustProgram PRIVATE qzenTest)
  target_compile_options(qzRobustProgram PRIVATE ${QZ_WARNINGS})
  target_compile_definitions(qzRobustProgram PRIVATE
    QZ_ROBUST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/robust/commands.txt")

  qz_program_path(theRobustProgram qzRobustProgram)
  # Runs as another user start a copy of the program and library from a
  # folder that user can enter, wherever the build tree is.
  string(REPLACE ";" " " theRobustEmulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  # An emulator that is a script of this tree goes into that folder too.
  set(theRobustEmulatorScript "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 theRobustEmulatorFirst)
    string(FIND "${theRobustEmulatorFirst}" "${PROJECT_SOURCE_DIR}/" theRobustEmulatorAt)
    if(theRobustEmulatorAt EQUAL 0)
      set(theRobustEmulatorScript ${theRobustEmulatorFirst})
    endif()
  endif()
  target_compile_definitions(qzRobustnessTest PRIVATE
    QZ_ROBUST_PROGRAM="${theRobustProgram}"
    QZ_ROBUST_BINARY="$<TARGET_FILE:qzRobustProgram>"
    QZ_ROBUST_LIBRARY="$<TARGET_FILE:qzenTest>"
    QZ_ROBUST_LIBRARY_NAME="$<TARGET_SONAME_FILE_NAME:qzenTest>"
    QZ_ROBUST_EMULATOR="${theRobustEmulator}"
    QZ_ROBUST_EMULATOR_SCRIPT="${theRobustEmulatorScript}"
    QZ_ROBUST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/robust/commands.txt")
  add_dependencies(qzRobustnessTest qzRobustProgram)
endif()
