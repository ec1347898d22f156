// The text-stream layer on any bytes, Ctrl-Z included. The layer is built with a tiny block for
// this target, so that every boundary case comes up.
// - Raw bytes read back through DosGetc, DosPeekc and DosGets, mixed as the data says, give
//   what the plain model of the reading rules gives: nothing from the first Ctrl-Z on, each
//   CR LF pair as LF, every other byte as it is.
// - Bytes written through the layer come out with each LF as CR LF and nothing else changed,
//   and read back they give the bytes up to the first Ctrl-Z.
// - A message longer than the formatter's first buffer comes out whole.
// - Standard error is tied to standard output: in one shared stream every piece stands in the
//   order it was written.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"

namespace {

std::string ReadModel(const std::string& raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size() && raw[i] != '\x1A'; ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
    }
    return text;
}

std::string WithCRLF(const std::string& text) {
    std::string raw;
    for (char c : text) raw += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return raw;
}

// Reads a stream to its end, choosing the next call from the bytes of script.
std::string ReadMixed(const std::string& raw, const std::string& script, std::size_t uLimit) {
    DosIn f;
    std::FILE* file = OpenBytes(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    DosAttachIn(f, file);
    DosSetBlock(f, kSmallBlock);
    std::string back;
    char szLine[32];
    for (std::size_t nStep = 0;; ++nStep) {
        unsigned char uChoice =
            script.empty() ? 0 : static_cast<unsigned char>(script[nStep % script.size()]);
        if (uChoice % 3 == 0) {
            int cPeek = DosPeekc(f);
            FUZZ_CHECK(DosPeekc(f) == cPeek);
            int c = DosGetc(f);
            FUZZ_CHECK(c == cPeek);
            if (c == EOF) break;
            back.push_back(static_cast<char>(c));
        } else if (uChoice % 3 == 1) {
            int c = DosGetc(f);
            if (c == EOF) break;
            back.push_back(static_cast<char>(c));
        } else {
            std::size_t n = DosGets(f, szLine, uLimit + 1);
            FUZZ_CHECK(n <= uLimit);
            FUZZ_CHECK(szLine[n] == '\0');
            if (n == 0) break;
            std::string piece(szLine, n);
            // A piece ends at its first LF, or is full, or the data has ended.
            std::size_t uLF = piece.find('\n');
            FUZZ_CHECK(uLF == std::string::npos ? (n == uLimit || DosPeekc(f) == EOF)
                                                : uLF == n - 1);
            back += piece;
        }
    }
    FUZZ_CHECK(DosGetc(f) == EOF && DosPeekc(f) == EOF);
    FUZZ_CHECK(!f.hasError);
    std::fclose(file);
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t uSize) {
    if (uSize < 1) return 0;
    std::size_t uLimit = pData[0] % 16 + 1;
    const std::string raw(reinterpret_cast<const char*>(pData + 1), uSize - 1);

    // Raw bytes against the model of the reading rules.
    FUZZ_CHECK(ReadMixed(raw, raw, uLimit) == ReadModel(raw));

    // Written in chunks of varying size, so that line ends fall on buffer boundaries.
    MemoryFile memory;
    DosOut fOut;
    AttachToMemory(fOut, memory);
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t n = 1 + (i * 7 + uLimit) % 5;
        if (n > raw.size() - i) n = raw.size() - i;
        FUZZ_CHECK(DosWrite(fOut, raw.data() + i, n));
        i += n;
    }
    // A message that does not fit the formatter's first buffer of 512 bytes.
    std::string long_text = raw;
    while (long_text.size() < 600) long_text += "<" + std::to_string(long_text.size()) + ">";
    FUZZ_CHECK(DosPrintf(fOut, "%s|%zu\n", long_text.c_str(), uLimit));
    FUZZ_CHECK(DosFlush(fOut));
    const std::string written = memory.Take();
    std::string message =
        long_text.substr(0, long_text.find('\0')) + "|" + std::to_string(uLimit) + "\n";
    FUZZ_CHECK(written == WithCRLF(raw) + WithCRLF(message));
    FUZZ_CHECK(ReadMixed(WithCRLF(raw), raw, uLimit) == raw.substr(0, raw.find('\x1A')));

    // Standard output and error into one stream, in pieces cut where the data says.
    MemoryFile both;
    RedirectStandardStreams(both.File(), both.File());
    std::string expected;
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t n = 1 + static_cast<unsigned char>(raw[i]) % 9;
        if (n > raw.size() - i) n = raw.size() - i;
        DosOut& f = raw[i] & 1 ? DosStderr() : DosStdout();
        FUZZ_CHECK(DosWrite(f, raw.data() + i, n));
        expected += WithCRLF(raw.substr(i, n));
        i += n;
    }
    FUZZ_CHECK(DosFlush(DosStdout()));
    Silence();
    FUZZ_CHECK(both.Take() == expected);
    return 0;
}
