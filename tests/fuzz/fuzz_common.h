// Helpers shared by the fuzz targets: in-memory streams and a quiet standard output and error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dostext.h"

// The block that the targets give the streams they read and write, so that block boundaries
// fall everywhere in their inputs.
constexpr std::size_t kFuzzBlock = 7;

// Standard output and error sent to the streams given, with the small block.
inline void RedirectStandardStreams(std::FILE* out, std::FILE* err) {
    DosRedirectOut(DosStdout(), out);
    DosRedirectOut(DosStderr(), err);
    DosSetBlock(DosStdout(), kFuzzBlock);
    DosSetBlock(DosStderr(), kFuzzBlock);
}

// Messages of the code under test go nowhere; the fuzzer's own reports still reach stderr.
inline void Silence() {
    static std::FILE* devnull = std::fopen("/dev/null", "wb");
    RedirectStandardStreams(devnull, devnull);
}

// What the code under test printed while CaptureMessages ran it, stream by stream.
struct Captured {
    std::string out, err;
};

// Runs fn with standard output and error of the layer sent to memory, and returns what each got.
template <typename Fn>
Captured CaptureMessages(Fn fn) {
    char* pOut = nullptr;
    char* pErr = nullptr;
    std::size_t uOut = 0, uErr = 0;
    std::FILE* out = open_memstream(&pOut, &uOut);
    std::FILE* err = open_memstream(&pErr, &uErr);
    if (!out || !err) std::abort();
    RedirectStandardStreams(out, err);
    fn();
    DosFlush(DosStdout());
    DosFlush(DosStderr());
    std::fclose(out);
    std::fclose(err);
    Captured captured{std::string(pOut, uOut), std::string(pErr, uErr)};
    std::free(pOut);
    std::free(pErr);
    Silence();
    return captured;
}

// A read stream over bytes in memory (an empty buffer is read as an empty stream).
inline std::FILE* OpenBytes(const unsigned char* pData, std::size_t uSize) {
    static char cEmpty;
    std::FILE* file = uSize ? fmemopen(const_cast<unsigned char*>(pData), uSize, "rb") : fmemopen(&cEmpty, 1, "rb");
    if (!file) std::abort();
    if (!uSize) std::fgetc(file);  // now at its end
    return file;
}

#define FUZZ_CHECK(cond)                                                        \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                       \
        }                                                                       \
    } while (0)
