# leaks.cmake - the leak checks component on a test program whose units
# free, keep or lose memory, one of them inside a shared library: linked
# with the component, preloaded into a build without it, without it at
# all, under -noleaks, with a malloc of its own, out of memory, and in a
# sanitizer's build, where it stands aside; run by
# programs/leaks/run-leaks.py, whose table is the list of cases.
find_package(Threads REQUIRED)
add_library(qzLeakLib SHARED ${CMAKE_CURRENT_SOURCE_DIR}/programs/leaks/qzLeakLib.cpp)
target_compile_options(qzLeakLib PRIVATE ${QZ_WARNINGS})
set(theLeakRun ${CMAKE_CURRENT_SOURCE_DIR}/programs/leaks/qzLeakRun.cpp)
add_executable(qzLeakRun ${theLeakRun})
target_link_libraries(qzLeakRun PRIVATE qzenTest::Leaks qzLeakLib Threads::Threads)
add_executable(qzLeakRunPlain ${theLeakRun})
target_link_libraries(qzLeakRunPlain PRIVATE qzenTest qzLeakLib Threads::Threads)
add_executable(qzLeakRunOwnMalloc ${theLeakRun} ${CMAKE_CURRENT_SOURCE_DIR}/programs/leaks/qzOwnMalloc.cpp)
target_link_libraries(qzLeakRunOwnMalloc PRIVATE qzenTest::Leaks qzLeakLib Threads::Threads)
foreach(theTarget qzLeakRun qzLeakRunPlain qzLeakRunOwnMalloc)
  set_target_properties(${theTarget} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON)
  target_compile_options(${theTarget} PRIVATE ${QZ_WARNINGS})
endforeach()
set(theDriver ${CMAKE_CURRENT_SOURCE_DIR}/programs/leaks/run-leaks.py)
qz_driver_cases(theCases ${theDriver})
# A sanitizer's allocator comes first: there the component only stands aside.
if(QZ_SANITIZE)
  set(theCases sanitized)
else()
  list(REMOVE_ITEM theCases sanitized)
endif()
foreach(theCase IN LISTS theCases)
  add_test(NAME leaks.${theCase}
    COMMAND ${QZ_PYTHON} ${theDriver} ${theCase} $<TARGET_FILE_DIR:qzLeakRun> $<TARGET_FILE:qzenTestLeaks>
      ${CMAKE_CROSSCOMPILING_EMULATOR})
endforeach()

# The table of blocks and the scan, linked with the component.
if(NOT QZ_SANITIZE)
  add_executable(qzLeakHeapTest ${CMAKE_CURRENT_SOURCE_DIR}/leaks/qzLeakHeapTest.cpp)
  target_link_libraries(qzLeakHeapTest PRIVATE qzenTest::Leaks GTest::gtest_main Threads::Threads)
  target_include_directories(qzLeakHeapTest PRIVATE ${PROJECT_SOURCE_DIR}/platform/leaks)
  set_target_properties(qzLeakHeapTest PROPERTIES CXX_STANDARD 14 CXX_STANDARD_REQUIRED ON)
  target_compile_options(qzLeakHeapTest PRIVATE ${QZ_WARNINGS})
  gtest_discover_tests(qzLeakHeapTest DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QZ_TELNET_PORT=0")
endif()
