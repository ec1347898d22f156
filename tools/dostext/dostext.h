// Buffered DOS text streams.
//
// Reading: a CR LF pair or an LF alone reads as one LF, a CR not followed by LF is an
// ordinary character, and a Ctrl-Z byte (0x1A) ends the data; nothing after it is read.
// Writing: every LF goes out as CR LF. Data moves in whole blocks, never a call per byte,
// and the host's own text conversions are never used (files are opened in binary mode). A
// file opened by name for writing holds its whole content in memory and is put in place at
// its close, whole or not at all (see outfile.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "outfile.h"

// Pages of memory that a stream owns: taken from the system when the stream first needs them
// (host memory.h); when the stream goes, its room is kept for the next stream (dosroom.h).
struct DosMemory {
    unsigned char* p = nullptr;
    std::size_t uSize = 0;
    DosMemory() = default;
    DosMemory(const DosMemory&) = delete;
    DosMemory& operator=(const DosMemory&) = delete;
    ~DosMemory();
};

// The largest block a stream moves at once, and the one it moves unless told otherwise: tests
// and fuzz targets set smaller ones (DosSetBlock) to reach every block boundary.
constexpr std::size_t kDosBlockSize = 65536;

// How an input stream hands out line ends: as LF (kDosTranslate), or, for a reader to which CR
// and LF are both white space (the HEX reader), as they stand (kDosKeepCRLF), which spares a
// pass over every block. A Ctrl-Z ends the data either way.
enum DosLineEnds { kDosTranslate, kDosKeepCRLF };

struct DosIn {
    std::FILE* file = nullptr;
    bool isOwned = false;    // opened by name, so closed by DosCloseIn
    bool hasHeldCR = false;  // a CR ended the last block; whether an LF follows is not known yet
    bool isAtEnd = false;    // end of file or Ctrl-Z reached: nothing more is read
    bool hasError = false;   // a read failed after the stream was open
    DosLineEnds lineEnds = kDosTranslate;  // how line ends are handed out (DosOpenIn, DosAttachIn)
    std::size_t uPos = 0;                  // next byte to hand out
    std::size_t uEnd = 0;                  // end of the translated bytes in ab
    std::size_t uBlock = kDosBlockSize;    // bytes per read (DosSetBlock)
    // Bytes a plain file opened by name still holds by its size at the open, or -1 when that
    // is not known: its last block is read without a read that returns nothing after it.
    long long lLeft = -1;
    // The block, the first kDosBlockSize bytes of the stream's room, taken when the stream is
    // first opened or attached and kept for every later file, so that a stream is an ordinary
    // local value.
    DosMemory ab;
};

// Opens a file for reading; false when it cannot be opened, is a directory, or no memory is
// left for the stream's block.
bool DosOpenIn(DosIn& f, const char* szName, DosLineEnds lineEnds = kDosTranslate);
// Reads from an already open stream (standard input); DosCloseIn leaves it open. Without
// memory for the block, the stream reads nothing and has an error.
void DosAttachIn(DosIn& f, std::FILE* file, DosLineEnds lineEnds = kDosTranslate);
// Sets how many bytes the stream reads at once, from 2 to kDosBlockSize (opening or attaching
// sets kDosBlockSize); for tests that reach every block boundary.
void DosSetBlock(DosIn& f, std::size_t uBlock);
void DosCloseIn(DosIn& f);
// Refills the buffer; false at the end of the data or on a read error (see hasError).
bool DosFillIn(DosIn& f);

// The bytes of the current block not yet handed out: uAvail of them at the pointer returned
// (none at the end of a block, when DosFillIn reads the next).
inline const unsigned char* DosInView(const DosIn& f, std::size_t& uAvail) {
    uAvail = f.uEnd - f.uPos;
    return f.ab.p + f.uPos;
}

// Steps past n of the bytes that DosInView shows.
inline void DosInSkip(DosIn& f, std::size_t n) { f.uPos += n; }

inline int DosGetc(DosIn& f) {
    if (f.uPos < f.uEnd || DosFillIn(f)) return f.ab.p[f.uPos++];
    return EOF;
}

inline int DosPeekc(DosIn& f) {
    if (f.uPos < f.uEnd || DosFillIn(f)) return f.ab.p[f.uPos];
    return EOF;
}

// Reads characters up to and including the next LF, but at most uLimit - 1 of them, stores
// them at szLine with a closing NUL and returns how many were read (0 at the end of the data).
// NUL characters in the data are copied like any other.
std::size_t DosGets(DosIn& f, char* szLine, std::size_t uLimit);

struct DosOut {
    std::FILE* file = nullptr;      // an attached stream, or
    bool isNamed = false;           // a file opened by name, whose bytes are all held
    DosOut* lpTied = nullptr;       // flushed before anything is written here
    bool hasError = false;          // a write failed; sticky
    bool isWrittenThrough = false;  // each write goes out at once (standard error)
    const char* szName = nullptr;
    std::string szOwnName;  // the name of a file opened by name, which szName points into
    std::size_t uPos = 0;   // bytes in the block, or held so far for a file opened by name
    // Bytes per write (DosSetBlock); for a file opened by name, the room held for its bytes.
    std::size_t uBlock = kDosBlockSize;
    // The block: the first kDosBlockSize bytes of abHeld for an attached stream, taken at the first
    // attach and kept; in static storage for the standard streams, which can then never lack one. A
    // file opened by name writes straight into its held bytes (abWhole), which grow as they fill.
    unsigned char* ab = nullptr;
    DosMemory abHeld;
    DosMemory abWhole;
};

// Opens a file for writing: its bytes are held in memory until DosCloseOut puts them in place
// (outfile.h), and nothing on the disk changes before. False when no memory is left for them.
bool DosCreateOut(DosOut& f, const char* szName);
// Writes to an already open stream; DosCloseOut closes it too, but never removes anything.
// Without memory for its block the run ends at once (tests only attach streams of their own).
void DosAttachOut(DosOut& f, std::FILE* file, const char* szName);
// Memory for the uSize bytes of an image from which a held output of at most uOutput bytes is
// made, as the record writer makes it (WriteHexLength), for the whole run; nullptr when no
// memory is left. The image lies in the streams' room, in the pages that the output is written
// over last, behind the inputs' block, so that the image, the block and the output share their
// pages: the output is then written over the image as the writer reads it. That is sound for a
// writer that reads each byte of the image before it writes the place of that byte, and whose
// output grows faster than the bytes it has read, as records do, when the image ends no earlier
// than the longest output would. Where the room has no place for it, the image has memory of its
// own. Once in a run.
unsigned char* DosTakeImage(std::size_t uSize, std::size_t uOutput);
// Sets how many bytes an attached stream gathers before it writes them, from 2 to
// kDosBlockSize (attaching sets kDosBlockSize); for tests, as for input streams. A file opened
// by name writes nothing before its close and has no blocks.
void DosSetBlock(DosOut& f, std::size_t uBlock);
// The standard streams: error output is written through at once and flushes standard
// output first, so that messages and progress lines keep their order in a shared log.
DosOut& DosStdout();
DosOut& DosStderr();
// Sends one of the standard streams to another open stream from now on (tests and fuzz
// targets use memory streams and /dev/null), with its block emptied and its error cleared;
// the stream keeps its own buffering and is not closed here.
void DosRedirectOut(DosOut& f, std::FILE* file);

// Writes n bytes, each LF as CR LF; false once any write on the stream has failed. Once a run
// has started (OutFileStartRun), a reader of a pipe that has gone away makes a write fail like
// any other, not end the process.
bool DosWrite(DosOut& f, const char* p, std::size_t n);
bool DosPrintf(DosOut& f, const char* szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// The same with the arguments in a va_list, for a message function of its own that carries
// the format attribute, so that its callers' formats are checked.
bool DosVPrintf(DosOut& f, const char* szFormat, std::va_list args)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 0)))
#endif
    ;
// Room for n bytes (at most kDosBlockSize) at the end of the block, for a caller that puts its
// line ends there as CR LF itself: the caller stores exactly n bytes at the pointer returned,
// which go out as they stand. The room may run past a block set smaller than n; the bytes then
// go out with the next write. Not for a stream written through at once (standard error).
unsigned char* DosRawSpace(DosOut& f, std::size_t n);
bool DosFlush(DosOut& f);
// What a close found: isOk when every write, the flush, the close and the commit of a file
// opened by name succeeded; commit, what the output owner found when that commit failed. A
// fault other than kOutFileFailed is one that the tool's own message would not tell (the file
// changed or locked meanwhile, a temporary file left, a planted file), and after kOutFileLeft
// the signals stay held until the caller has named the file (OutFileLetSignals).
struct DosClosed {
    bool isOk;
    OutFileOutcome commit;
};
// Flushes and closes (standard streams are flushed and closed too), and prints nothing. A file
// opened by name is put in place after standard output is flushed (so a name for that
// descriptor gets its bytes after the run's earlier lines), or, when a write failed, left as it
// was; onWait is called once if the commit has to wait for another program's lock.
DosClosed DosCloseOut(DosOut& f, OutFileOnWait onWait = nullptr);
