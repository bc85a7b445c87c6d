# engine.cmake - the engine's test programs, run as subprocesses against the
# golden console transcripts and reports in golden/engine/.
foreach(theProgram qzEngineParserExample qzEngineNestedRun qzEngineSkipRun)
  add_executable(${theProgram} ${CMAKE_CURRENT_SOURCE_DIR}/programs/engine/${theProgram}.cpp)
  target_link_libraries(${theProgram} PRIVATE qzenTest)
  target_compile_options(${theProgram} PRIVATE ${QZ_WARNINGS})
endforeach()

qz_add_golden(engine/parser_console qzEngineParserExample)
qz_add_golden(engine/parser_html qzEngineParserExample)
qz_add_golden(engine/nested_console qzEngineNestedRun)
qz_add_golden(engine/nested_html qzEngineNestedRun)
qz_add_golden(engine/nested_attended_console qzEngineNestedRun)
qz_add_golden(engine/nested_attended_html qzEngineNestedRun)
qz_add_golden(engine/skips_console qzEngineSkipRun)
qz_add_golden(engine/skips_html qzEngineSkipRun)
qz_add_golden(engine/skips_all_console qzEngineSkipRun)
qz_add_golden(engine/skips_outside_html qzEngineSkipRun)
