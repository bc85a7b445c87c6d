# refusals.cmake - macros that must not compile where they would do harm:
# each form is compiled alone in a function returning void (it must
# compile) and in one returning int (it must be refused for its bare
# return), by checks/compile-refusal.cmake.
# qz_add_compile_refusal(TEST NAME SHAPES void|int... FORMS FORM...)
function(qz_add_compile_refusal)
  cmake_parse_arguments(PARSE_ARGV 0 the "" "TEST" "SHAPES;FORMS")
  set(theWork ${CMAKE_CURRENT_BINARY_DIR}/refusal/${the_TEST})
  string(REPLACE ";" "\n" theLines "${the_FORMS}")
  file(WRITE ${theWork}.forms "${theLines}\n")
  string(REPLACE ";" "," theShapes "${the_SHAPES}")
  add_test(NAME ${the_TEST}
    COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER}
      "-DINCLUDES=${PROJECT_SOURCE_DIR}/qzenTest;${PROJECT_SOURCE_DIR}/platform"
      -DFORMS=${theWork}.forms -DSHAPES=${theShapes} -DWORK=${theWork}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/compile-refusal.cmake)
endfunction()

# Every fatal check leaves its function with a bare return.
qz_add_compile_refusal(TEST checks.AssertNeedsAVoidFunction SHAPES void int FORMS
  "QZTEST_ASSERT(aValue == 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_EQ(aValue, 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_NEQ(aValue, 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_STR_EQ(\"a\", \"b\", F(\"m\\n\"))"
  "QZTEST_ASSERT_STR_NEQ(\"a\", \"b\", F(\"m\\n\"))"
  "QZTEST_ASSERT_STRCOUNT_EQ(\"a\", \"b\", 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_NEAR(aValue, 1.0, 0.5, F(\"m\\n\"))"
  "QZTEST_ASSERT_MEM_EQ(&aValue, &aValue, sizeof aValue, F(\"m\\n\"))")
# QZTEST_SKIP too: the caller would read a value that was never given.
qz_add_compile_refusal(TEST refusal.SkipInValueFunction.Compiles SHAPES void FORMS "QZTEST_SKIP(F(\"no board\\n\"))")
qz_add_compile_refusal(TEST refusal.SkipInValueFunction.Refused SHAPES int FORMS "QZTEST_SKIP(F(\"no board\\n\"))")
