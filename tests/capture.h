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

// A write stream whose bytes stay in memory; Take closes it and returns them.
class MemoryFile {
public:
    MemoryFile() : file_(open_memstream(&pBytes_, &uSize_)) {
        if (!file_) std::abort();
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { Take(); }
    std::FILE* File() const { return file_; }
    std::string Take() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        std::string bytes = pBytes_ ? std::string(pBytes_, uSize_) : std::string();
        std::free(pBytes_);
        pBytes_ = nullptr;
        uSize_ = 0;
        return bytes;
    }

private:
    char* pBytes_ = nullptr;
    std::size_t uSize_ = 0;
    std::FILE* file_;
};

// An output stream of the layer attached to memory, with the small block.
inline void AttachToMemory(DosOut& f, const MemoryFile& memory) {
    DosAttachOut(f, memory.File(), "memory");
    DosSetBlock(f, kSmallBlock);
}

// What the code under test printed while CaptureMessages ran it, stream by stream.
struct Captured {
    std::string out, err;
};

// Runs fn with standard output and error of the layer sent to memory, and returns what each got.
template <typename Fn>
Captured CaptureMessages(Fn fn) {
    MemoryFile out, err;
    RedirectStandardStreams(out.File(), err.File());
    fn();
    DosFlush(DosStdout());
    DosFlush(DosStderr());
    Silence();
    return Captured{out.Take(), err.Take()};
}

// A read stream over bytes in memory (an empty buffer is read as an empty stream).
inline std::FILE* OpenBytes(const unsigned char* pData, std::size_t uSize) {
    static char cEmpty;
    std::FILE* file = uSize ? fmemopen(const_cast<unsigned char*>(pData), uSize, "rb")
                            : fmemopen(&cEmpty, 1, "rb");
    if (!file) std::abort();
    if (!uSize) std::fgetc(file);  // now at its end
    return file;
}
