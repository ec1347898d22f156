// A file as the replacement tests compare it before and after a run: whether it is there, its
// bytes, its type and bits, its inode and its owner (POSIX).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "files.h"

struct FileState {
    bool isThere = false;
    std::string bytes;
    mode_t uMode = 0;
    ino_t ino = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The file at szPath itself, a link not followed.
inline FileState StateOf(const std::string& szPath) {
    FileState state;
    struct stat st;
    if (lstat(szPath.c_str(), &st) != 0) return state;
    state.isThere = true;
    state.bytes = ReadFile(szPath);
    state.uMode = st.st_mode;
    state.ino = st.st_ino;
    state.uid = st.st_uid;
    state.gid = st.st_gid;
    return state;
}
