// Independent readers of Intel HEX: srec_cat, asked here for the bytes of an address range, so
// that an image is compared as bytes, not as text; and Python intelhex, which the differential
// tests reach through fold_image.py, many files to a run.
#pragma once

#include <string>

// True when the peer is installed. Outside CI a missing peer skips the test; in CI (the CI
// variable set) it fails it, since the test command installs both.
bool HaveSrecCat();
bool HavePythonIntelhex();

// The bytes at addresses [uStart, uStart + uSize) of a HEX file, holes read as uFill.
std::string SrecCatImage(const std::string& szHexFile, unsigned uStart, unsigned uSize,
                         unsigned uFill);

#define REQUIRE_PEERS()                                                                \
    do {                                                                               \
        if (!HaveSrecCat() || !HavePythonIntelhex()) {                                 \
            if (std::getenv("CI")) FAIL() << "srec_cat or Python intelhex is missing"; \
            GTEST_SKIP() << "srec_cat or Python intelhex is missing";                  \
        }                                                                              \
    } while (0)
