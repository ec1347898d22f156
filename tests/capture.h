// Standard streams and inputs in memory, for tests and fuzz targets that run the tools' code in
// their own process: capture what the standard streams print, quiet them, and read bytes as a
// stream.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dostext.h"

// A block for the streams a test or target makes, so that block boundaries fall everywhere in
// their data.
constexpr std::size_t kSmallBlock = 7;

// Standard output and error sent to the streams given, with the small block.
inline void RedirectStandardStreams(std::FILE* out, std::FILE* err) {
    DosRedirectOut(DosStdout(), out);
    DosRedirectOut(DosStderr(), err);
    DosSetBlock(DosStdout(), kSmallBlock);
    DosSetBlock(DosStderr(), kSmallBlock);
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
