# assert-return.cmake - every QZTEST_ASSERT form compiles in a function
# returning void, with -fno-exceptions, and none compiles in a function that
# returns a value: the compiler names the return. Built for speed and for
# size, where the checks that show their values expand otherwise.
# Usage: cmake -DCXX=compiler -DINCLUDES="dir;dir" -DWORK=dir -P assert-return.cmake
file(MAKE_DIRECTORY ${WORK})
set(theIncludes "")
foreach(theDir ${INCLUDES})
  list(APPEND theIncludes -I${theDir})
endforeach()
set(theChecks
  "QZTEST_ASSERT(aValue == 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_EQ(aValue, 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_NEQ(aValue, 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_STR_EQ(\"a\", \"b\", F(\"m\\n\"))"
  "QZTEST_ASSERT_STR_NEQ(\"a\", \"b\", F(\"m\\n\"))"
  "QZTEST_ASSERT_STRCOUNT_EQ(\"a\", \"b\", 1, F(\"m\\n\"))"
  "QZTEST_ASSERT_NEAR(aValue, 1.0, 0.5, F(\"m\\n\"))"
  "QZTEST_ASSERT_MEM_EQ(&aValue, &aValue, sizeof aValue, F(\"m\\n\"))")
set(theIndex 0)
foreach(theCheck ${theChecks})
  foreach(theVariant void:-O2 int:-O2 void:-Os int:-Os)
    string(REPLACE ":" ";" theVariant ${theVariant})
    list(GET theVariant 0 theType)
    list(GET theVariant 1 theLevel)
    set(theSource ${WORK}/assert_${theIndex}_${theType}${theLevel}.cpp)
    file(WRITE ${theSource} "#include <qzenTest/qzTestUnit.h>\n${theType} f(int aValue)\n{\n    (void)aValue;\n    ${theCheck};\n")
    if(theType STREQUAL "int")
      file(APPEND ${theSource} "    return aValue;\n")
    endif()
    file(APPEND ${theSource} "}\n")
    execute_process(COMMAND ${CXX} -std=c++11 ${theLevel} -fno-exceptions -Wall -Wextra -Werror -fsyntax-only ${theIncludes} ${theSource}
      RESULT_VARIABLE theResult OUTPUT_VARIABLE theOutput ERROR_VARIABLE theOutput)
    if(theType STREQUAL "void" AND NOT theResult EQUAL 0)
      message(FATAL_ERROR "${theCheck} (${theLevel}) does not compile in a void function:\n${theOutput}")
    elseif(theType STREQUAL "int" AND theResult EQUAL 0)
      message(FATAL_ERROR "${theCheck} (${theLevel}) compiles in a function returning int")
    elseif(theType STREQUAL "int" AND NOT theOutput MATCHES "return")
      message(FATAL_ERROR "${theCheck} (${theLevel}) in a function returning int fails for another reason:\n${theOutput}")
    endif()
  endforeach()
  math(EXPR theIndex "${theIndex} + 1")
endforeach()
message(STATUS "${theIndex} ASSERT forms, -O2 and -Os: compiled in a void function, refused in one returning int")
