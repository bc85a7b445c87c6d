// catch2Main.cpp - Catch2's implementation and main, built as its library.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
