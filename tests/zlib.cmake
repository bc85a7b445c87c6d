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
qzentest_discover_tests(qzZlibSuite TEST_PREFIX "zlib." JUNIT_DIR zlib-junit)
# The twin runs whole: its one skip passes.
add_test(NAME zlib.GoogleTestTwin COMMAND gtestZlibSuite)

add_test(NAME zlib.NoLongerThanGoogleTest
  COMMAND ${CMAKE_COMMAND} -DOURS=${CMAKE_CURRENT_SOURCE_DIR}/zlib/qzZlibSuite.cpp
    -DTHEIRS=${CMAKE_CURRENT_SOURCE_DIR}/zlib/gtestZlibSuite.cpp -P ${CMAKE_CURRENT_SOURCE_DIR}/zlib/lines.cmake)
