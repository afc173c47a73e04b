#pragma once
// Tests that need real time (live audio through an SDL driver, about 20 s
// each). They carry the ctest label `slow` and run only with RG_SLOW_TESTS
// set, as scripts/test does; elsewhere they skip at once.
#include <gtest/gtest.h>

#include <cstdlib>

#define RG_SLOW_TEST()                                                               \
  do {                                                                               \
    if (!std::getenv("RG_SLOW_TESTS"))                                               \
      GTEST_SKIP() << "slow: set RG_SLOW_TESTS=1 (scripts/test runs ctest -L slow)"; \
  } while (0)
