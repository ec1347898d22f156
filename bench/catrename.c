/* The replace floor: catrename IN... OUT copies the inputs, in order, into a temporary file
 * beside OUT and renames it over OUT, as a tool that replaces its output whole must at least
 * do. The benchmark times it beside cat, which writes its output in place. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int Fail(const char *szTemp) {
    unlink(szTemp);
    return 1;
}

int main(int argc, char **argv) {
    static char ab[1 << 16];
    char szTemp[4096];
    if (argc < 3 || snprintf(szTemp, sizeof szTemp, "%s.XXXXXX", argv[argc - 1]) >= 4096) return 2;
    int fd = mkstemp(szTemp);
    if (fd < 0) return 1;
    for (int i = 1; i < argc - 1; ++i) {
        int fdIn = open(argv[i], O_RDONLY);
        if (fdIn < 0) return Fail(szTemp);
        ssize_t n;
        while ((n = read(fdIn, ab, sizeof ab)) > 0)
            if (write(fd, ab, (size_t)n) != n) return Fail(szTemp);
        close(fdIn);
        if (n < 0) return Fail(szTemp);
    }
    if (close(fd) != 0 || rename(szTemp, argv[argc - 1]) != 0) return Fail(szTemp);
    return 0;
}
