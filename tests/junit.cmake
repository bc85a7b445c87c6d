# junit.cmake - what a CI server sees of a test program: the JUnit report read
# by an importer (python3-junitparser) and xmllint, its attributes beside
# GoogleTest's and ctest's, the console and HTML bytes unchanged by -junit,
# and -list/-run, all with the fixture program run as a subprocess.
add_executable(qzJUnitFixture ${CMAKE_CURRENT_SOURCE_DIR}/programs/junit/qzJUnitFixture.cpp)
target_link_libraries(qzJUnitFixture PRIVATE qzenTest)
target_compile_options(qzJUnitFixture PRIVATE ${QZ_WARNINGS})

# Debian's python3 runs the checks (shebang): python3-junitparser is its package.
foreach(theCase Report Bytes Peers Selection)
  add_test(NAME junit.${theCase}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/junit/check-junit.py ${theCase}
      $<TARGET_FILE:qzJUnitFixture> $<TARGET_FILE:qzTestOptionsTest> ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(junit.${theCase} PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0")
endforeach()
