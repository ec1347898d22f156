/*
 * Sorts a name (Windows only) or an open stream into one kind, testing the system's answer case by
 * case until one fits.
 */
#include "dosfile.h"

#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <windows.h>

DosFileKind DosKindOfName(const char* szName) {
    DWORD dwAttributes = GetFileAttributesA(szName);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return kDosMissing;
    // Tested before the directory bit: a link to a folder carries both attributes and would
    // otherwise count as a folder.
    if (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kDosLink;
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return kDosDirectory;
    if (dwAttributes & FILE_ATTRIBUTE_DEVICE) return kDosOther;
    // Device names such as NUL and CON have no attributes of a file on disk.
    struct _stat64 st;
    // If _stat64 fails, the name still counts as regular, since its attributes could be read.
    if (_stat64(szName, &st) == 0 && !(st.st_mode & _S_IFREG)) return kDosOther;
    return kDosRegular;
}
#endif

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
    // Stored before the kind is tested, so a directory or device sets it too; when fstat fails,
    // the caller's value stays as it was.
    if (plSize) *plSize = static_cast<long long>(st.st_size);
    if (S_ISREG(st.st_mode)) return kDosRegular;
    if (S_ISDIR(st.st_mode)) return kDosDirectory;
    return kDosOther;
#endif
}
