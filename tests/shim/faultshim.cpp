// A library that the commit tests preload into a tool (LD_PRELOAD) to make a fault happen at a
// chosen call. It does nothing unless one of these is set in the tool's environment:
//
// - HEXTEST_CLOSE_FAILS=TEXT: close() of a descriptor whose file name (the last part of what
//   /proc/self/fd/N leads to) starts with "." and contains TEXT closes it all the same, then
//   returns -1 with errno EIO, as a write error that a network file system or a full quota
//   reports only at close does.
// - HEXTEST_WRITTEN_CLOSE_FAILS=TEXT: the same for a descriptor that pwrite() has written
//   through, of a file whose name does not start with "." and contains TEXT: the close after
//   the last byte of a file written in place.
// - HEXTEST_AFTER_RESERVE=KILL, INT, TERM or STOP: right after a call of fallocate() or
//   posix_fallocate() (each passed on to the C library first), the process sends itself
//   SIGKILL, SIGINT, SIGTERM or SIGSTOP; a test that starts several runs lets the stopped ones
//   go on together, so that their writes overlap.
// - HEXTEST_HEAD_WRITE_FAILS=TEXT: pwrite() from byte 0 of a file whose name does not start
//   with "." and contains TEXT writes nothing and returns -1 with errno EIO, as a disk that
//   fails while a file is written over in place would.
// - HEXTEST_FCHMOD_FAILS=1: fchmod() changes nothing and returns -1 with errno EPERM, as on a
//   FAT file system.
// - HEXTEST_FSETXATTR_FAILS=1: fsetxattr() sets nothing and returns -1 with errno ENOSPC, as
//   when the room for attributes has run out.
// - HEXTEST_AFTER_WRITE_LOCK=KILL, INT, TERM or STOP: right after a call of fcntl() that takes
//   a write lock (F_SETLK, F_SETLKW, F_OFD_SETLK or F_OFD_SETLKW with F_WRLCK), the process
//   sends itself that signal, as one that comes the moment an in-place commit has its lock.
// - HEXTEST_LOCKS_FAIL=1: fcntl() that takes or drops a lock does nothing and returns -1 with
//   errno ENOLCK, as on a network file system without a lock service.
// - HEXTEST_STOP_BEFORE=CALL:TEXT: right before CALL (openat, which takes openat64 too,
//   renameat, renameat2 or close) on a file whose name (for a rename the new one, for close
//   what the descriptor leads to) has a last part that contains TEXT, the process stops itself
//   with SIGSTOP, each time: the test that waits for the stop acts as another user would in
//   that moment, then lets the tool go on with SIGCONT.
//
// Each time it acts it appends one line to the file named by HEXTEST_SHIM_LOG, if set, so that
// a test can tell a fault that happened from one that never did.

// The C library's own calls take the host's off_t; the 64-bit forms are intercepted by name.
#undef _FILE_OFFSET_BITS

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Fn>
Fn Real(const char* szName) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, szName));
}

int RealClose(int fd) {
    static const auto pfnClose = Real<int (*)(int)>("close");
    return pfnClose(fd);
}

// One line at the end of the log; errno stays as the caller left it.
void Log(const char* szWhat, const char* szDetail) {
    const char* szLog = std::getenv("HEXTEST_SHIM_LOG");
    if (!szLog || !*szLog) return;
    const int nError = errno;
    char szLine[512];
    const int n = std::snprintf(szLine, sizeof szLine, "%s %s\n", szWhat, szDetail);
    const int fd = open(szLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A line that cannot be written leaves the log short: the test takes it for a fault that
    // never happened, and fails.
    if (fd >= 0) {
        const ssize_t nWritten =
            n > 0 ? write(fd, szLine, std::min(static_cast<std::size_t>(n), sizeof szLine - 1)) : 0;
        static_cast<void>(nWritten);
        RealClose(fd);
    }
    errno = nError;
}

// The last part of the name of the file open at fd, in szPath; nullptr for none.
const char* NameOf(int fd, char (&szPath)[4096]) {
    char szFd[64];
    std::snprintf(szFd, sizeof szFd, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(szFd, szPath, sizeof szPath - 1);
    if (n <= 0) return nullptr;
    szPath[n] = '\0';
    const char* pszName = std::strrchr(szPath, '/');
    return pszName ? pszName + 1 : szPath;
}

// The signal that the variable szVariable names (KILL, INT, TERM or STOP), sent to the process
// with a line in the log; nothing when it names none.
void SendSignalOf(const char* szVariable, const char* szCall) {
    const char* szAct = std::getenv(szVariable);
    if (!szAct) return;
    int nSignal = 0;
    if (std::strcmp(szAct, "KILL") == 0) nSignal = SIGKILL;
    if (std::strcmp(szAct, "INT") == 0) nSignal = SIGINT;
    if (std::strcmp(szAct, "TERM") == 0) nSignal = SIGTERM;
    if (std::strcmp(szAct, "STOP") == 0) nSignal = SIGSTOP;
    if (nSignal == 0) return;
    const int nError = errno;
    Log(szCall, szAct);
    kill(getpid(), nSignal);
    errno = nError;
}

// The result of a reservation, returned once the signal asked for, if any, has been sent.
int AfterReserve(int nResult, const char* szCall) {
    SendSignalOf("HEXTEST_AFTER_RESERVE", szCall);
    return nResult;
}

// Stops the process before szCall on szName when HEXTEST_STOP_BEFORE asks for it.
void StopBefore(const char* szCall, const char* szName) {
    const char* szStop = std::getenv("HEXTEST_STOP_BEFORE");
    const char* pszColon = szStop && szName ? std::strchr(szStop, ':') : nullptr;
    if (!pszColon || !pszColon[1]) return;
    const auto uCall = static_cast<std::size_t>(pszColon - szStop);
    if (std::strlen(szCall) != uCall || std::strncmp(szStop, szCall, uCall) != 0) return;
    const char* pszSlash = std::strrchr(szName, '/');
    const char* pszLast = pszSlash ? pszSlash + 1 : szName;
    if (!std::strstr(pszLast, pszColon + 1)) return;
    const int nError = errno;
    char szWhat[64];
    std::snprintf(szWhat, sizeof szWhat, "stop before %s", szCall);
    Log(szWhat, pszLast);
    kill(getpid(), SIGSTOP);
    errno = nError;
}

// The descriptors that pwrite() has written through since they were opened, for
// HEXTEST_WRITTEN_CLOSE_FAILS.
constexpr int kMaxWritten = 1024;
bool isWritten[kMaxWritten];

void MarkWritten(int fd) {
    if (fd >= 0 && fd < kMaxWritten) isWritten[fd] = true;
}

// Whether an open with nFlags passes a mode: one that may create the file.
bool IsWithMode(int nFlags) { return (nFlags & O_CREAT) != 0 || (nFlags & O_TMPFILE) == O_TMPFILE; }

// The lock commands, whose argument is a struct flock.
bool IsLockCommand(int nCommand) {
    return nCommand == F_SETLK || nCommand == F_SETLKW
#if defined(F_OFD_SETLK)
           || nCommand == F_OFD_SETLK || nCommand == F_OFD_SETLKW
#endif
        ;
}

// fcntl() itself, but that a lock command fails with ENOLCK where HEXTEST_LOCKS_FAIL asks for
// it, and that the signal of HEXTEST_AFTER_WRITE_LOCK follows one that took a write lock.
template <typename Fn>
int Fcntl(Fn pfn, int fd, int nCommand, void* pArgument) {
    const char* szFails = std::getenv("HEXTEST_LOCKS_FAIL");
    if (IsLockCommand(nCommand) && szFails && *szFails) {
        Log("fcntl", "ENOLCK");
        errno = ENOLCK;
        return -1;
    }
    const int nResult = pfn(fd, nCommand, pArgument);
    if (nResult == 0 && IsLockCommand(nCommand) &&
        static_cast<struct flock*>(pArgument)->l_type == F_WRLCK)
        SendSignalOf("HEXTEST_AFTER_WRITE_LOCK", "fcntl");
    return nResult;
}

}  // namespace

extern "C" {

int close(int fd) {
    const bool wasWritten = fd >= 0 && fd < kMaxWritten && isWritten[fd];
    if (fd >= 0 && fd < kMaxWritten) isWritten[fd] = false;
    const char* szText = std::getenv("HEXTEST_CLOSE_FAILS");
    const char* szWrittenText = wasWritten ? std::getenv("HEXTEST_WRITTEN_CLOSE_FAILS") : nullptr;
    if (szText && !*szText) szText = nullptr;
    if (szWrittenText && !*szWrittenText) szWrittenText = nullptr;
    char szPath[4096];
    const bool isLooked = szText || szWrittenText || std::getenv("HEXTEST_STOP_BEFORE");
    const char* pszName = isLooked ? NameOf(fd, szPath) : nullptr;
    StopBefore("close", pszName);
    const bool isFailing =
        pszName && ((szText && pszName[0] == '.' && std::strstr(pszName, szText)) ||
                    (szWrittenText && pszName[0] != '.' && std::strstr(pszName, szWrittenText)));
    if (!isFailing) return RealClose(fd);
    RealClose(fd);
    Log("close EIO", pszName);
    errno = EIO;
    return -1;
}

// Whether a write from byte lAt of fd is the one HEXTEST_HEAD_WRITE_FAILS asks to fail.
bool IsFailingHeadWrite(int fd, long long lAt) {
    const char* szText = std::getenv("HEXTEST_HEAD_WRITE_FAILS");
    char szPath[4096];
    const char* pszName = lAt == 0 && szText && *szText ? NameOf(fd, szPath) : nullptr;
    if (!pszName || pszName[0] == '.' || !std::strstr(pszName, szText)) return false;
    Log("pwrite EIO", pszName);
    errno = EIO;
    return true;
}

ssize_t pwrite(int fd, const void* p, size_t n, off_t lAt) {
    static const auto pfn = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    MarkWritten(fd);
    return IsFailingHeadWrite(fd, lAt) ? -1 : pfn(fd, p, n, lAt);
}

ssize_t pwrite64(int fd, const void* p, size_t n, off64_t lAt) {
    static const auto pfn = Real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    MarkWritten(fd);
    return IsFailingHeadWrite(fd, lAt) ? -1 : pfn(fd, p, n, lAt);
}

}  // extern "C"

namespace {

// openat and openat64, which take the mode only with O_CREAT or O_TMPFILE: the stop, then the
// C library's own call.
int OpenAt(const char* szReal, int fdFolder, const char* szName, int nFlags, va_list args) {
    using OpenAtFn = int (*)(int, const char*, int, ...);
    const auto pfn = Real<OpenAtFn>(szReal);
    const mode_t uMode = IsWithMode(nFlags) ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
    StopBefore("openat", szName);
    return pfn(fdFolder, szName, nFlags, uMode);
}

}  // namespace

extern "C" {

int openat(int fdFolder, const char* szName, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const int nResult = OpenAt("openat", fdFolder, szName, nFlags, args);
    va_end(args);
    return nResult;
}

int openat64(int fdFolder, const char* szName, int nFlags, ...) {
    va_list args;
    va_start(args, nFlags);
    const int nResult = OpenAt("openat64", fdFolder, szName, nFlags, args);
    va_end(args);
    return nResult;
}

int renameat(int fdFrom, const char* szFrom, int fdTo, const char* szTo) {
    static const auto pfn = Real<int (*)(int, const char*, int, const char*)>("renameat");
    StopBefore("renameat", szTo);
    return pfn(fdFrom, szFrom, fdTo, szTo);
}

int renameat2(int fdFrom, const char* szFrom, int fdTo, const char* szTo, unsigned uFlags) {
    static const auto pfn =
        Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    StopBefore("renameat2", szTo);
    return pfn(fdFrom, szFrom, fdTo, szTo, uFlags);
}

// Every command's argument is passed on as a pointer, as the C library's own fcntl reads it.
int fcntl(int fd, int nCommand, ...) {
    static const auto pfn = Real<int (*)(int, int, ...)>("fcntl");
    va_list args;
    va_start(args, nCommand);
    void* pArgument = va_arg(args, void*);
    va_end(args);
    return Fcntl(pfn, fd, nCommand, pArgument);
}

int fcntl64(int fd, int nCommand, ...) {
    static const auto pfn = Real<int (*)(int, int, ...)>("fcntl64");
    va_list args;
    va_start(args, nCommand);
    void* pArgument = va_arg(args, void*);
    va_end(args);
    return Fcntl(pfn, fd, nCommand, pArgument);
}

int fchmod(int fd, mode_t uMode) {
    static const auto pfn = Real<int (*)(int, mode_t)>("fchmod");
    const char* szFails = std::getenv("HEXTEST_FCHMOD_FAILS");
    if (!szFails || !*szFails) return pfn(fd, uMode);
    Log("fchmod", "EPERM");
    errno = EPERM;
    return -1;
}

int fsetxattr(int fd, const char* szName, const void* p, size_t n, int nFlags) {
    static const auto pfn = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    const char* szFails = std::getenv("HEXTEST_FSETXATTR_FAILS");
    if (!szFails || !*szFails) return pfn(fd, szName, p, n, nFlags);
    Log("fsetxattr ENOSPC", szName);
    errno = ENOSPC;
    return -1;
}

int posix_fallocate(int fd, off_t lAt, off_t lLength) {
    static const auto pfn = Real<int (*)(int, off_t, off_t)>("posix_fallocate");
    return AfterReserve(pfn(fd, lAt, lLength), "posix_fallocate");
}

int posix_fallocate64(int fd, off64_t lAt, off64_t lLength) {
    static const auto pfn = Real<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
    return AfterReserve(pfn(fd, lAt, lLength), "posix_fallocate64");
}

int fallocate(int fd, int nMode, off_t lAt, off_t lLength) {
    static const auto pfn = Real<int (*)(int, int, off_t, off_t)>("fallocate");
    return AfterReserve(pfn(fd, nMode, lAt, lLength), "fallocate");
}

int fallocate64(int fd, int nMode, off64_t lAt, off64_t lLength) {
    static const auto pfn = Real<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    return AfterReserve(pfn(fd, nMode, lAt, lLength), "fallocate64");
}

}  // extern "C"
