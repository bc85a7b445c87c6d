# lines.cmake - fails when the file OURS has more lines than THEIRS.
file(STRINGS ${OURS} theOurs)
file(STRINGS ${THEIRS} theTheirs)
list(LENGTH theOurs theOurCount)
list(LENGTH theTheirs theTheirCount)
if(theOurCount GREATER theTheirCount)
  message(FATAL_ERROR "${OURS}: ${theOurCount} lines, more than the ${theTheirCount} of ${THEIRS}")
endif()
message(STATUS "${theOurCount} lines against ${theTheirCount}")
