// A file as the replacement tests compare it before and after a run: whether it is there, its
// bytes, its type and bits, its inode, its owner and its extended attributes (Linux).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"

struct FileState {
    bool isThere = false;
    std::string bytes;
    mode_t uMode = 0;
    ino_t ino = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    long long lBlocks = 0;                // 512-byte blocks it takes on its file system
    bool isSparse = false;                // fewer blocks than its bytes need: it has holes
    std::vector<std::string> attributes;  // "name=value" of every extended attribute, sorted
};

// Every extended attribute as "name=value"; one that cannot be read shows as "name?".
inline std::vector<std::string> AttributesOf(const std::string& szPath) {
    std::vector<std::string> attributes;
    const ssize_t nSize = llistxattr(szPath.c_str(), nullptr, 0);
    std::vector<char> names(nSize > 0 ? static_cast<std::size_t>(nSize) : 0);
    const ssize_t nNames =
        names.empty() ? 0 : llistxattr(szPath.c_str(), names.data(), names.size());
    if (nNames < 0) return {"(the names cannot be read)"};
    for (ssize_t i = 0; i < nNames;
         i += static_cast<ssize_t>(std::strlen(&names[static_cast<std::size_t>(i)])) + 1) {
        const char* szName = &names[static_cast<std::size_t>(i)];
        const ssize_t nValue = lgetxattr(szPath.c_str(), szName, nullptr, 0);
        std::vector<char> value(nValue > 0 ? static_cast<std::size_t>(nValue) : 0);
        if (nValue < 0 || (nValue > 0 && lgetxattr(szPath.c_str(), szName, value.data(),
                                                   value.size()) != nValue)) {
            attributes.push_back(std::string(szName) + "?");
            continue;
        }
        attributes.push_back(std::string(szName) + "=" + std::string(value.begin(), value.end()));
    }
    std::sort(attributes.begin(), attributes.end());
    return attributes;
}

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
    state.lBlocks = static_cast<long long>(st.st_blocks);
    state.isSparse = state.lBlocks * 512 < static_cast<long long>(st.st_size);
    state.attributes = AttributesOf(szPath);
    return state;
}

// The tags of an ACL's entries, and the id of an entry that names nobody in particular.
constexpr unsigned kAclOwner = 0x01, kAclUser = 0x02, kAclOwningGroup = 0x04, kAclGroup = 0x08,
                   kAclMask = 0x10, kAclOthers = 0x20, kAclNoId = 0xFFFFFFFF;
struct AclEntry {
    unsigned uTag;
    unsigned uPerm;  // 4 read, 2 write, 1 execute
    unsigned uId = kAclNoId;
};

// An ACL as the kernel keeps it: little-endian entries of tag, permissions and id, after the
// format's version.
inline std::string AclOf(const std::vector<AclEntry>& entries) {
    std::string acl = {2, 0, 0, 0};
    for (const AclEntry& e : entries)
        for (unsigned u : {e.uTag & 0xFF, e.uTag >> 8, e.uPerm, 0u, e.uId & 0xFF,
                           (e.uId >> 8) & 0xFF, (e.uId >> 16) & 0xFF, e.uId >> 24})
            acl.push_back(static_cast<char>(u));
    return acl;
}

// An ACL that lets user nobody read.
inline std::string NobodyMayReadAcl() {
    return AclOf({{kAclOwner, 6},
                  {kAclUser, 4, 65534},
                  {kAclOwningGroup, 4},
                  {kAclMask, 4},
                  {kAclOthers, 0}});
}

// Sets an extended attribute (an ACL among them) of the file or folder itself.
inline void SetAttribute(const std::string& szPath, const char* szName, const std::string& value) {
    ASSERT_EQ(lsetxattr(szPath.c_str(), szName, value.data(), value.size(), 0), 0)
        << szName << " cannot be set on " << szPath;
}

// Gives the file that ACL and an attribute of the user's.
inline void AddAclAndAttribute(const std::string& szPath) {
    const std::string acl = NobodyMayReadAcl();
    ASSERT_EQ(setxattr(szPath.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << "an ACL cannot be set on " << szPath;
    ASSERT_EQ(setxattr(szPath.c_str(), "user.origin", "bench 3", 7, 0), 0)
        << "a user attribute cannot be set";
}
