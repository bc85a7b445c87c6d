// doctestMain.cpp - doctest's implementation and main, built as its library.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>
