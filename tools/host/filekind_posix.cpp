// The POSIX half of filekind.h.
#include "filekind.h"

#include <sys/stat.h>
#include <sys/types.h>

FileKind KindOfFile(std::FILE* file, long long* plSize) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return kFileMissing;
    // Stored before the kind is known, so only kFileRegular makes it a content length; a failed
    // fstat leaves *plSize untouched.
    if (plSize) *plSize = static_cast<long long>(st.st_size);
    if (S_ISREG(st.st_mode)) return kFileRegular;
    if (S_ISDIR(st.st_mode)) return kFileDirectory;
    return kFileOther;
}

void MakeStreamBinary(std::FILE*) {}
