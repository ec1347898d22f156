// Watching a folder for a run's files with inotify (Linux), for the tests that stop a tool at
// a change it makes there.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

// The names of the events waiting on fdWatch, which is open with IN_NONBLOCK, in their order;
// an event on the watched folder itself gives "". Returns at once when none is waiting.
inline std::vector<std::string> WaitingEventNames(int fdWatch) {
    std::vector<std::string> names;
    alignas(inotify_event) char ab[8192];
    for (ssize_t n; (n = read(fdWatch, ab, sizeof ab)) > 0;) {
        for (char* p = ab; p < ab + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            names.emplace_back(e->len == 0 ? "" : e->name);
        }
    }
    return names;
}
