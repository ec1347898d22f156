// What the fuzz targets share beyond the test support: a check that aborts, which libFuzzer
// reports as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "capture.h"

#define FUZZ_CHECK(cond)                                                                   \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
