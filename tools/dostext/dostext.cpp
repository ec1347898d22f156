// Buffered DOS text streams over binary stdio streams without buffers of their own, so that
// each block is one read or write of the system; a file opened by name is held whole in memory
// and handed to the output owner at its close.
#include "dostext.h"

#include "dosroom.h"
#include "filekind.h"
#include "names.h"
#include "outfile.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned char kCtrlZ = 0x1A;

// Binary, so that the host converts nothing, and without a stdio buffer, so that each block
// of the layer is one system call.
void SetBinary(std::FILE* file, bool isStdioBufferDropped = true) {
    MakeStreamBinary(file);
    // A stream that keeps its buffer still works, with one more copy.
    if (isStdioBufferDropped) static_cast<void>(std::setvbuf(file, nullptr, _IONBF, 0));
}

// Turns every CR LF pair in p[0..uLen) into LF, in place; returns the new length.
std::size_t DropCRBeforeLF(unsigned char* p, std::size_t uLen) {
    unsigned char* const pEnd = p + uLen;
    unsigned char* pCR = static_cast<unsigned char*>(std::memchr(p, '\r', uLen));
    if (!pCR) return uLen;
    unsigned char* pOut = pCR;
    while (pCR) {
        unsigned char* pNext = static_cast<unsigned char*>(
            std::memchr(pCR + 1, '\r', static_cast<std::size_t>(pEnd - pCR - 1)));
        unsigned char* pFrom = (pCR + 1 < pEnd && pCR[1] == '\n') ? pCR + 1 : pCR;
        unsigned char* pTo = pNext ? pNext : pEnd;
        std::memmove(pOut, pFrom, static_cast<std::size_t>(pTo - pFrom));
        pOut += pTo - pFrom;
        pCR = pNext;
    }
    return static_cast<std::size_t>(pOut - p);
}

// Resets the state without touching the block buffer, which is large.
void ResetIn(DosIn& f, std::FILE* file, bool isOwned, DosLineEnds lineEnds = kDosTranslate) {
    f.file = file;
    f.isOwned = isOwned;
    f.hasHeldCR = f.isAtEnd = f.hasError = false;
    f.lineEnds = lineEnds;
    f.uPos = f.uEnd = 0;
    f.uBlock = kDosBlockSize;
    f.lLeft = -1;
}

void ResetOut(DosOut& f, std::FILE* file, const char* szName) {
    f.file = file;
    f.isNamed = false;
    f.lpTied = nullptr;
    f.hasError = f.isWrittenThrough = false;
    f.szName = szName;
    f.uPos = 0;
    f.uBlock = kDosBlockSize;
}

// A block holds at least a CR LF pair, and fits in the buffer.
std::size_t BlockOf(std::size_t uBlock) {
    return uBlock < 2 ? 2 : uBlock > kDosBlockSize ? kDosBlockSize : uBlock;
}

bool IsOpen(const DosOut& f) { return f.file || f.isNamed; }

// Makes room for at least a block more in the bytes of a file opened by name. Without memory
// for it the stream fails, and what it held goes, so that later writes still have room.
void Grow(DosOut& f) {
    DosMemory& whole = f.abWhole;
    std::size_t uWant = whole.uSize * 2;
    if (uWant < f.uPos + kDosBlockSize) uWant = f.uPos + kDosBlockSize;
    if (!DosGrowRoom(whole, f.uPos, uWant)) {
        f.hasError = true;
        f.uPos = 0;
    }
    f.ab = whole.p;
    f.uBlock = whole.uSize;
}

// Writes out what the block holds; a file opened by name holds on to it and makes more room.
void Drain(DosOut& f) {
    if (f.isNamed) {
        Grow(f);
        return;
    }
    if (f.uPos != 0 && std::fwrite(f.ab, 1, f.uPos, f.file) != f.uPos) f.hasError = true;
    f.uPos = 0;
}

// Puts the bytes of a file opened by name in place and gives them back, and hands back what
// the commit found.
DosClosed PutWhole(DosOut& f, OutFileOnWait onWait) {
    f.isNamed = false;
    if (f.hasError) return DosClosed{false, {}};
    // A name for standard output gets the records after the lines printed before them.
    DosFlush(DosStdout());
    DosClosed closed{true, OutFilePut(f.szName, f.ab, f.uPos, onWait)};
    f.uPos = 0;
    if (closed.commit.fault != kOutFileOk) {
        closed.isOk = false;
        f.hasError = true;
    }
    return closed;
}

}  // namespace

bool DosOpenIn(DosIn& f, const char* szName, DosLineEnds lineEnds) {
    ResetIn(f, nullptr, false);
    if (!DosTakeRoom(f.ab)) return false;
    std::FILE* file = OpenToRead(szName);
    if (!file) return false;
    long long lSize = 0;
    FileKind kind = KindOfFile(file, &lSize);
    if (kind == kFileDirectory) {
        static_cast<void>(std::fclose(file));  // read from, never written
        return false;
    }
    SetBinary(file);
    ResetIn(f, file, true, lineEnds);
    // Some plain files, those of /proc for one, give a size of 0 whatever they hold.
    if (kind == kFileRegular && lSize > 0) f.lLeft = lSize;
    return true;
}

void DosAttachIn(DosIn& f, std::FILE* file, DosLineEnds lineEnds) {
    SetBinary(file);
    ResetIn(f, file, false, lineEnds);
    if (!DosTakeRoom(f.ab)) f.hasError = f.isAtEnd = true;
}

void DosSetBlock(DosIn& f, std::size_t uBlock) { f.uBlock = BlockOf(uBlock); }

void DosSetBlock(DosOut& f, std::size_t uBlock) {
    if (!f.isNamed) f.uBlock = BlockOf(uBlock);
}

void DosCloseIn(DosIn& f) {
    if (f.isOwned && f.file) static_cast<void>(std::fclose(f.file));  // an input: nothing to lose
    f.file = nullptr;
    f.isAtEnd = true;
    f.uPos = f.uEnd = 0;
}

bool DosFillIn(DosIn& f) {
    f.uPos = f.uEnd = 0;
    while (!f.isAtEnd) {
        std::size_t uStart = 0;
        if (f.hasHeldCR) {
            f.ab.p[0] = '\r';
            uStart = 1;
            f.hasHeldCR = false;
        }
        std::size_t uWant = f.uBlock - uStart;
        if (f.lLeft >= 0 && static_cast<unsigned long long>(f.lLeft) < uWant)
            uWant = static_cast<std::size_t>(f.lLeft);
        std::size_t n = uWant ? std::fread(f.ab.p + uStart, 1, uWant, f.file) : 0;
        if (std::ferror(f.file)) {
            f.hasError = f.isAtEnd = true;
            return false;
        }
        if (f.lLeft >= 0) {
            // A plain file read to its size at the open, or cut shorter since, has ended.
            f.lLeft -= static_cast<long long>(n);
            if (f.lLeft == 0 || n < uWant) f.isAtEnd = true;
        }
        if (n == 0) f.isAtEnd = true;
        if (void* pZ = std::memchr(f.ab.p + uStart, kCtrlZ, n)) {
            n = static_cast<std::size_t>(static_cast<unsigned char*>(pZ) - (f.ab.p + uStart));
            f.isAtEnd = true;
        }
        std::size_t uLen =
            f.lineEnds == kDosKeepCRLF ? uStart + n : DropCRBeforeLF(f.ab.p, uStart + n);
        if (f.lineEnds == kDosTranslate && !f.isAtEnd && uLen > 0 && f.ab.p[uLen - 1] == '\r') {
            f.hasHeldCR = true;
            --uLen;
        }
        if (uLen > 0) {
            f.uEnd = uLen;
            return true;
        }
    }
    return false;
}

std::size_t DosGets(DosIn& f, char* szLine, std::size_t uLimit) {
    std::size_t uLen = 0;
    while (uLen + 1 < uLimit) {
        if (f.uPos == f.uEnd && !DosFillIn(f)) break;
        std::size_t uTake = f.uEnd - f.uPos;
        if (uTake > uLimit - 1 - uLen) uTake = uLimit - 1 - uLen;
        const unsigned char* p = f.ab.p + f.uPos;
        if (const void* pLF = std::memchr(p, '\n', uTake))
            uTake = static_cast<std::size_t>(static_cast<const unsigned char*>(pLF) - p) + 1;
        std::memcpy(szLine + uLen, p, uTake);
        f.uPos += uTake;
        uLen += uTake;
        if (szLine[uLen - 1] == '\n') break;
    }
    if (uLimit > 0) szLine[uLen] = '\0';
    return uLen;
}

bool DosCreateOut(DosOut& f, const char* szName) {
    ResetOut(f, nullptr, szName);
    // The spare room, where an input's block was, is taken first.
    if (!DosTakeRoom(f.abWhole)) return false;
    // Kept: the name is used at the close, when the caller's copy may have gone.
    f.szOwnName = szName;
    f.szName = f.szOwnName.c_str();
    f.isNamed = true;
    f.ab = f.abWhole.p;
    f.uBlock = f.abWhole.uSize;
    return true;
}

namespace {

void AttachOut(DosOut& f, std::FILE* file, const char* szName, bool isStdioBufferDropped) {
    SetBinary(file, isStdioBufferDropped);
    ResetOut(f, file, szName);
}

}  // namespace

void DosAttachOut(DosOut& f, std::FILE* file, const char* szName) {
    // The stream keeps its own buffering (memory streams need it); DosFlush and DosCloseOut
    // flush it.
    AttachOut(f, file, szName, false);
    if (!DosTakeRoom(f.abHeld)) std::abort();  // tests only: see dostext.h
    f.ab = f.abHeld.p;
}

DosOut& DosStdout() {
    static DosOut out;
    static unsigned char ab[kDosBlockSize];
    static const bool isReady =
        (AttachOut(out, stdout, "standard output", true), out.ab = ab, true);
    (void)isReady;
    return out;
}

DosOut& DosStderr() {
    static DosOut err;
    static unsigned char ab[kDosBlockSize];
    static const bool isReady = (AttachOut(err, stderr, "standard error", true), err.ab = ab,
                                 err.isWrittenThrough = true, err.lpTied = &DosStdout(), true);
    (void)isReady;
    return err;
}

void DosRedirectOut(DosOut& f, std::FILE* file) {
    f.file = file;
    f.uPos = 0;
    f.hasError = false;
}

bool DosFlush(DosOut& f) {
    if (!IsOpen(f) || f.isNamed) return !f.hasError;
    Drain(f);
    if (f.file && std::fflush(f.file) != 0) f.hasError = true;
    return !f.hasError;
}

bool DosWrite(DosOut& f, const char* p, std::size_t n) {
    if (f.lpTied && f.lpTied->uPos) DosFlush(*f.lpTied);
    const char* const pEnd = p + n;
    while (p < pEnd) {
        const char* pLF =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)));
        const char* pStop = pLF ? pLF : pEnd;
        while (p < pStop) {
            if (f.uPos >= f.uBlock) Drain(f);
            std::size_t uRoom = f.uBlock - f.uPos;
            std::size_t uTake = static_cast<std::size_t>(pStop - p);
            if (uTake > uRoom) uTake = uRoom;
            std::memcpy(f.ab + f.uPos, p, uTake);
            f.uPos += uTake;
            p += uTake;
            if (f.uPos >= f.uBlock) Drain(f);
        }
        if (pLF) {
            if (f.uPos + 2 > f.uBlock) Drain(f);
            f.ab[f.uPos++] = '\r';
            f.ab[f.uPos++] = '\n';
            ++p;
        }
    }
    if (f.isWrittenThrough) Drain(f);
    return !f.hasError;
}

unsigned char* DosRawSpace(DosOut& f, std::size_t n) {
    if (f.lpTied && f.lpTied->uPos) DosFlush(*f.lpTied);
    if (f.uPos + n > f.uBlock && f.uPos > 0) Drain(f);
    unsigned char* p = f.ab + f.uPos;
    f.uPos += n;
    return p;
}

// A printf-style formatter, so that the compiler checks every format against its arguments.
bool DosPrintf(DosOut& f, const char* szFormat, ...) {  // NOLINT(cert-dcl50-cpp): see above
    std::va_list args;
    va_start(args, szFormat);
    const bool isOk = DosVPrintf(f, szFormat, args);
    va_end(args);
    return isOk;
}

bool DosVPrintf(DosOut& f, const char* szFormat, std::va_list args) {
    char szSmall[512];
    std::va_list again;
    va_copy(again, args);
    // The caller started args; the analyzer cannot see that from here.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    int nLen = std::vsnprintf(szSmall, sizeof szSmall, szFormat, args);
    bool isOk;
    if (nLen < 0) {
        f.hasError = true;
        isOk = false;
    } else if (static_cast<std::size_t>(nLen) < sizeof szSmall) {
        isOk = DosWrite(f, szSmall, static_cast<std::size_t>(nLen));
    } else {
        // Long file names in a message: format once more into a buffer that fits.
        std::vector<char> big(static_cast<std::size_t>(nLen) + 1);
        const bool isSame = std::vsnprintf(big.data(), big.size(), szFormat, again) == nLen;
        isOk = isSame && DosWrite(f, big.data(), static_cast<std::size_t>(nLen));
        if (!isSame) f.hasError = true;
    }
    va_end(again);
    return isOk;
}

DosClosed DosCloseOut(DosOut& f, OutFileOnWait onWait) {
    if (!IsOpen(f)) return DosClosed{!f.hasError, {}};
    if (f.isNamed) return PutWhole(f, onWait);
    DosFlush(f);
    if (std::fclose(f.file) != 0) f.hasError = true;
    f.file = nullptr;
    return DosClosed{!f.hasError, {}};
}
