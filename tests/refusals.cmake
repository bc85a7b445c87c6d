# refusals.cmake - macros that must not compile where they would do harm:
# each source is compiled alone, as it stands (it must compile) and with its
# refusal macro defined (it must fail, for the reason the pattern names).
# qz_add_compile_refusal(NAME SOURCE DEFINE PATTERN)
function(qz_add_compile_refusal theName theSource theDefine thePattern)
  set(theCommand ${CMAKE_CXX_COMPILER} -std=c++11 -fsyntax-only -fno-exceptions -Wall -Wextra -Werror
    -I${PROJECT_SOURCE_DIR}/qzenTest -I${PROJECT_SOURCE_DIR}/platform ${theSource})
  add_test(NAME refusal.${theName}.Compiles COMMAND ${theCommand})
  add_test(NAME refusal.${theName}.Refused COMMAND ${theCommand} -D${theDefine})
  set_tests_properties(refusal.${theName}.Refused PROPERTIES PASS_REGULAR_EXPRESSION "${thePattern}")
endfunction()

qz_add_compile_refusal(SkipInValueFunction ${CMAKE_CURRENT_SOURCE_DIR}/programs/engine/qzEngineSkipCompile.cpp
  QZ_SKIP_IN_VALUE_FUNCTION "return-statement with no value|should return a value")
