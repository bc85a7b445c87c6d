# supervised.cmake - a test program whose code does to its own process what
# must not reach an unattended run's verdict or reports (exit handlers,
# checks after MainMenu, chdir, closed standard output, another thread's
# stack overflow, SIGKILL, a crash before MainMenu, vfork), run per case by
# programs/supervised/run-supervised.py; the cases are that driver's table.
# A sanitizer build and a coverage build of the same program show that
# exit(0) in a unit leaves LeakSanitizer's report and the coverage data.
set(theSupervisedSource ${CMAKE_CURRENT_SOURCE_DIR}/programs/supervised/qzSupervisedRun.cpp)
set(theSupervisedDriver ${CMAKE_CURRENT_SOURCE_DIR}/programs/supervised/run-supervised.py)
qz_driver_tests(supervised qzSupervisedRun ${theSupervisedSource} ${theSupervisedDriver}
  UNSANITIZED thread_overflow crash_before deep_crash)

# Natively only: the sanitizer's and gcov's runtimes are the host compiler's.
if(NOT CMAKE_CROSSCOMPILING AND NOT QZ_SANITIZE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=address)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=address)
  check_cxx_source_compiles("int main() { return 0; }" QZ_HAVE_ASAN)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(theBuilds coverage)
  if(QZ_HAVE_ASAN)
    list(APPEND theBuilds asan)
  endif()
  foreach(theBuild IN LISTS theBuilds)
    set(theTarget qzSupervisedRun_${theBuild})
    add_executable(${theTarget} ${theSupervisedSource})
    target_link_libraries(${theTarget} PRIVATE qzenTest Threads::Threads)
    target_compile_options(${theTarget} PRIVATE ${QZ_WARNINGS})
    if(theBuild STREQUAL "asan")
      target_compile_options(${theTarget} PRIVATE -fsanitize=address -fno-omit-frame-pointer)
      target_link_options(${theTarget} PRIVATE -fsanitize=address)
    else()
      target_compile_options(${theTarget} PRIVATE --coverage)
      target_link_options(${theTarget} PRIVATE --coverage)
    endif()
    add_test(NAME supervised.${theBuild}_exit_zero
      COMMAND ${QZ_PYTHON} ${theSupervisedDriver} ${theBuild}_exit_zero $<TARGET_FILE:${theTarget}>)
  endforeach()
endif()
