#include "dosfile.h"

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#if !defined(_WIN32)
namespace {

DosFileKind KindOfMode(unsigned long uMode) {
    if (S_ISREG(uMode)) return kDosRegular;
    if (S_ISDIR(uMode)) return kDosDirectory;
#if defined(S_ISLNK)
    if (S_ISLNK(uMode)) return kDosLink;
#endif
    return kDosOther;
}

}  // namespace
#endif

DosFileKind DosKindOfName(const char* szName) {
#if defined(_WIN32)
    DWORD dwAttributes = GetFileAttributesA(szName);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return kDosMissing;
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kDosLink;
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return kDosDirectory;
    if (dwAttributes & FILE_ATTRIBUTE_DEVICE) return kDosOther;
    // Device names such as NUL and CON have no attributes of a file on disk.
    struct _stat64 st;
    if (_stat64(szName, &st) == 0 && !(st.st_mode & _S_IFREG)) return kDosOther;
    return kDosRegular;
#else
    struct stat st;
    if (lstat(szName, &st) != 0) return kDosMissing;
    return KindOfMode(st.st_mode);
#endif
}

DosFileKind DosKindOfFile(std::FILE* file, long long* plSize) {
#if defined(_WIN32)
    struct _stat64 st;
    if (_fstat64(_fileno(file), &st) != 0) return kDosMissing;
    if (plSize) *plSize = static_cast<long long>(st.st_size);
    if (st.st_mode & _S_IFREG) return kDosRegular;
    if (st.st_mode & _S_IFDIR) return kDosDirectory;
    return kDosOther;
#else
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return kDosMissing;
    if (plSize) *plSize = static_cast<long long>(st.st_size);
    return KindOfMode(st.st_mode);
#endif
}
