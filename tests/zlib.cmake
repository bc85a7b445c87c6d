# zlib.cmake - a suite of zlib's checksums and compression written twice,
# as qzenTest cases (one ctest test per case, discovered) and as GoogleTest
# tests, against Debian's zlib; ours may be no longer, in lines, than its
# GoogleTest twin. Left out where no zlib is found (a cross build without
# the target's zlib).
find_package(ZLIB QUIET)
if(NOT ZLIB_FOUND)
  return()
endif()
add_executable(qzZlibSuite ${CMAKE_CURRENT_SOURCE_DIR}/zlib/qzZlibSuite.cpp)
target_link_libraries(qzZlibSuite PRIVATE qzenTest_main ZLIB::ZLIB)
add_executable(gtestZlibSuite ${CMAKE_CURRENT_SOURCE_DIR}/zlib/gtestZlibSuite.cpp)
target_link_libraries(gtestZlibSuite PRIVATE GTest::gtest_main ZLIB::ZLIB)
foreach(theTarget qzZlibSuite gtestZlibSuite)
  set_target_properties(${theTarget} PROPERTIES CXX_STANDARD 11 CXX_STANDARD_REQUIRED ON)
  target_compile_options(${theTarget} PRIVATE ${QZ_WARNINGS})
endforeach()
# Its cases are discovered as tests but kept out of this ctest run (one
# skips); zlib.CtestListsEveryCase runs them in a ctest folder of their own
# and reads what ctest makes of each.
qzentest_discover_tests(qzZlibSuite TEST_PREFIX "zlib." JUNIT_DIR zlib-junit)
get_property(theIncludes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
list(REMOVE_ITEM theIncludes ${CMAKE_CURRENT_BINARY_DIR}/qzZlibSuite_qzentest_include.cmake)
set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${theIncludes})
add_test(NAME zlib.CtestListsEveryCase
  COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND}
    -DTESTS=${CMAKE_CURRENT_BINARY_DIR}/qzZlibSuite_qzentest_tests.cmake
    -DJUNIT=${CMAKE_CURRENT_BINARY_DIR}/zlib-junit -DWORK=${CMAKE_CURRENT_BINARY_DIR}/zlib-ctest
    -P ${CMAKE_CURRENT_SOURCE_DIR}/zlib/check-ctest.cmake)
# The twin runs whole: its one skip passes.
add_test(NAME zlib.GoogleTestTwin COMMAND gtestZlibSuite)

add_test(NAME zlib.NoLongerThanGoogleTest
  COMMAND ${CMAKE_COMMAND} -DOURS=${CMAKE_CURRENT_SOURCE_DIR}/zlib/qzZlibSuite.cpp
    -DTHEIRS=${CMAKE_CURRENT_SOURCE_DIR}/zlib/gtestZlibSuite.cpp -P ${CMAKE_CURRENT_SOURCE_DIR}/zlib/lines.cmake)
