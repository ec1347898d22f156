// The Windows half of filekind.h.
#include "filekind.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

FileKind KindOfFile(std::FILE* file, long long* plSize) {
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) return kFileMissing;
    if (plSize) *plSize = static_cast<long long>(st.st_size);
    // Each of these constants is a single bit in the Windows C library, unlike the POSIX type
    // codes, so a plain mask tells the kinds apart.
    if (st.st_mode & _S_IFREG) return kFileRegular;
    if (st.st_mode & _S_IFDIR) return kFileDirectory;
    return kFileOther;
}

void MakeStreamBinary(std::FILE* file) { _setmode(_fileno(file), _O_BINARY); }
