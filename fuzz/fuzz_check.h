#pragma once
#include <cstdio>
#include <cstdlib>

// A property that does not hold is a crash for the fuzzer: it stops, saves the input that
// broke it and reports which property it was.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
