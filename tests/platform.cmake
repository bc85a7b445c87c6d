# platform.cmake - the logging threshold taken from QZ_LOG_LEVEL.
add_test(NAME qzLog.SettingChangesTheThreshold COMMAND qzLogTest --gtest_filter=qzLogTest.StartsAtThreeOrTheSetting)
set_tests_properties(qzLog.SettingChangesTheThreshold PROPERTIES ENVIRONMENT "QZ_LOG_LEVEL=4")
