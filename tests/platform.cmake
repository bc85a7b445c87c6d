# platform.cmake - the logging threshold taken from QZ_LOG_LEVEL.
add_test(NAME qzLog.SettingChangesTheThreshold COMMAND qzLogTest --gtest_filter=qzLogTest.StartsAtThreeOrTheSetting)
set_tests_properties(qzLog.SettingChangesTheThreshold PROPERTIES ENVIRONMENT "QZ_LOG_LEVEL=4")
# The child, its ring, the clocks and the signals are the library's own and
# not exported: their tests build a copy of them in.
target_sources(qzChildTest PRIVATE ${PROJECT_SOURCE_DIR}/platform/qzChild.cpp)
target_sources(qzSignalTest PRIVATE ${PROJECT_SOURCE_DIR}/platform/qzSignal.cpp ${PROJECT_SOURCE_DIR}/platform/qzClock.cpp)
