# golden.cmake - qz_add_golden(CASE PROGRAM): a ctest that runs PROGRAM
# (a target) against the golden files tests/golden/CASE.* (see run-golden.sh).
function(qz_add_golden theCase theTarget)
  string(REPLACE "/" "." theTestName "golden.${theCase}")
  add_test(NAME ${theTestName}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/golden/run-golden.sh
      ${CMAKE_CURRENT_SOURCE_DIR}/golden/${theCase} $<TARGET_FILE:${theTarget}>
      ${CMAKE_CROSSCOMPILING_EMULATOR})
endfunction()
