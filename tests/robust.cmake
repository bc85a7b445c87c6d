# robust.cmake - the robustness tests: the program they attack (also used by
# scripts/test-hostile.sh), the allocation-failure sweep and the report faults.
add_executable(qzRobustProgram ${CMAKE_CURRENT_SOURCE_DIR}/robust/qzRobustProgram.cpp)
target_link_libraries(qzRobustProgram PRIVATE qzenTest)
target_compile_options(qzRobustProgram PRIVATE ${QZ_WARNINGS})
target_compile_definitions(qzRobustProgram PRIVATE
  QZ_ROBUST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/robust/commands.txt")

qz_program_path(theRobustProgram qzRobustProgram)
target_compile_definitions(qzRobustnessTest PRIVATE
  QZ_ROBUST_PROGRAM="${theRobustProgram}")
add_dependencies(qzRobustnessTest qzRobustProgram)
