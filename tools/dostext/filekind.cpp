/*
 * Classifies an open stream through its descriptor, not a name, so a rename after the open cannot
 * change the answer.
 */
#include "filekind.h"

#include <sys/stat.h>
#include <sys/types.h>

FileKind KindOfFile(std::FILE* file, long long* plSize) {
#if defined(_WIN32)
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) return kFileMissing;
    if (plSize) *plSize = static_cast<long long>(st.st_size);
    if (st.st_mode & _S_IFREG) return kFileRegular;
    if (st.st_mode & _S_IFDIR) return kFileDirectory;
    return kFileOther;
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return kFileMissing;
    // Stored before the kind is tested, so callers should rely on it only with kFileRegular; a
    // failed fstat leaves it untouched.
    if (plSize) *plSize = static_cast<long long>(st.st_size);
    if (S_ISREG(st.st_mode)) return kFileRegular;
    if (S_ISDIR(st.st_mode)) return kFileDirectory;
    return kFileOther;
#endif
}
